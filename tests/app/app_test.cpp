#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/app/awaited_command.hpp"
#include "framework/app/builder.hpp"
#include "framework/app/command_task.hpp"
#include "framework/app/core_commands.hpp"
#include "framework/window/headless/headless_backend.hpp"
#include "tests/peers/headless_app.hpp"

namespace fw {
namespace {

using Json = nlohmann::json;

Context test_context() {
    Context context;
    context.identifier = "com.example.test";
    context.local_scheme = "test";
    context.package.product_name = "Test Product";
    context.package.version = *parse_semver("1.2.3");
    WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    window.title = "Test Window";
    context.windows.push_back(window);
    context.permission_check = [](std::string_view command, std::string_view label, Origin) -> Status {
        if (command == "plugin:app|name" && label == "main")
            return ok();
        return fail("Command " + std::string(command) + " not allowed by ACL");
    };
    return context;
}

// The test context, with a permission table that grants every command.
Context granting_context() {
    auto context = test_context();
    context.permission_check = [](std::string_view, std::string_view, Origin) { return ok(); };
    return context;
}

Json call(int id, std::string_view command, Json args = Json::object()) {
    return {{"id", id}, {"cmd", command}, {"args", std::move(args)}};
}

Builder echo_builder() {
    Builder builder;
    builder.invoke_handler([](const AppHandle&, Invoke& invoke) {
        if (invoke.command != "echo")
            return false;
        invoke.resolve(invoke.args);
        return true;
    });
    return builder;
}

struct RouteCase {
    const char* command;
    const char* origin;
    Json expected;  // {"ok":…, "value":…}
};

TEST(AppRouting, AnswersOrRefusesEachCallOnce) {
    const RouteCase cases[] = {
        {"echo", "test://localhost", {{"ok", true}, {"value", {{"x", 1}}}}},
        {"Echo", "test://localhost", {{"ok", false}, {"value", "Command Echo not found"}}},
        {"plugin:app|name", "test://localhost", {{"ok", true}, {"value", "Test Product"}}},
        {"plugin:app|hide", "test://localhost", {{"ok", false}, {"value", "Command plugin:app|hide not allowed by ACL"}}},
        // The local origin is the context's: another scheme's is foreign.
        {"echo", "app://localhost", {{"ok", false}, {"value", "Command echo not allowed by ACL"}}},
        {"echo", "http://127.0.0.1:8080", {{"ok", false}, {"value", "Command echo not allowed by ACL"}}},
        {"plugin:app|name", "http://127.0.0.1:8080",
         {{"ok", false}, {"value", "Command plugin:app|name not allowed by ACL"}}},
    };
    zelv::peers::HeadlessApp app(echo_builder(), test_context());
    app.start();
    int id = 0;
    for (const auto& c : cases) {
        ++id;
        app.send(call(id, c.command, {{"x", 1}}), c.origin);
        auto answer = app.delivered(id);
        EXPECT_EQ(answer.value("id", 0), id) << c.command;
        EXPECT_EQ(answer["ok"], c.expected["ok"]) << c.command << " from " << c.origin;
        EXPECT_EQ(answer["value"], c.expected["value"]) << c.command << " from " << c.origin;
    }
}

// A command task that throws ends alone; its call is refused with the exception's text.
TEST(AppRouting, ACommandTaskThatThrowsIsRefused) {
    Builder builder;
    builder.invoke_handler([](const AppHandle& app, Invoke& invoke) {
        spawn_command(app, std::move(invoke), [](const AppHandle&, const Invoke& call) {
            if (call.command == "throws")
                throw std::runtime_error("the body broke");
            call.resolve("fine");
        });
        return true;
    });
    zelv::peers::HeadlessApp app(std::move(builder), test_context());
    app.start();
    testing::internal::CaptureStderr();
    app.send(call(1, "throws"));
    auto refused = app.delivered(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[fw] a runtime task ended with an exception: the body broke\n");
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["value"], "command `throws` failed: the body broke");
    app.send(call(2, "works"));
    EXPECT_EQ(app.delivered(2)["value"], "fine");
}

// Commands read their arguments by name: arguments of any other shape are refused at
// the bridge, before the command runs; absent or null ones are an empty object.
TEST(AppRouting, ArgumentsThatAreNotAnObjectAreRefusedBeforeAnyCommand) {
    struct ArgsCase {
        Json message;
        Json expected;  // {"ok":…, "value":…}
    };
    auto with_args = [](std::string_view command, Json args) { return Json{{"cmd", command}, {"args", args}}; };
    const ArgsCase cases[] = {
        {with_args("echo", Json::array()),
         {{"ok", false},
          {"value", "invalid args for command `echo`: invalid type: sequence, expected a map of named arguments"}}},
        {with_args("plugin:path|join", Json::array({1})),
         {{"ok", false},
          {"value", "invalid args for command `plugin:path|join`: "
                    "invalid type: sequence, expected a map of named arguments"}}},
        {with_args("plugin:path|join", 5),
         {{"ok", false},
          {"value", "invalid args for command `plugin:path|join`: "
                    "invalid type: integer `5`, expected a map of named arguments"}}},
        {with_args("plugin:event|emit", "x"),
         {{"ok", false},
          {"value", "invalid args for command `plugin:event|emit`: "
                    "invalid type: string \"x\", expected a map of named arguments"}}},
        {with_args("plugin:window|title", true),
         {{"ok", false},
          {"value", "invalid args for command `plugin:window|title`: "
                    "invalid type: boolean `true`, expected a map of named arguments"}}},
        {with_args("echo", nullptr), {{"ok", true}, {"value", Json::object()}}},
        {{{"cmd", "echo"}}, {{"ok", true}, {"value", Json::object()}}},
    };
    zelv::peers::HeadlessApp app(echo_builder(), granting_context());
    app.start();
    int id = 0;
    for (const auto& c : cases) {
        auto message = c.message;
        message["id"] = ++id;
        app.send(message);
        auto answer = app.delivered(id);
        EXPECT_EQ(answer.value("id", 0), id) << message.dump();
        EXPECT_EQ(answer["ok"], c.expected["ok"]) << message.dump();
        EXPECT_EQ(answer["value"], c.expected["value"]) << message.dump();
    }
}

// A call whose arguments `levels` arrays deep under "value", as the page's text.
std::string nested_call(int id, int levels) {
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":"echo","args":{"value":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}}";
}

// Arguments nested deeper than any command reads are refused at the bridge, before the
// library's recursive copies and writes could run past the end of a stack.
TEST(AppRouting, ArgumentsNestedTooDeeplyAreRefusedBeforeAnyCommand) {
    Json deepest_taken = Json::array();
    for (int level = 1; level < 511; ++level)
        deepest_taken = Json::array({std::move(deepest_taken)});
    const Json too_deep = "invalid args for command `echo`: nested deeper than 512 levels";
    zelv::peers::HeadlessApp app(echo_builder(), granting_context());
    app.start();
    const std::pair<int, Json> cases[] = {
        {511, Json{{"ok", true}, {"value", {{"value", deepest_taken}}}}},
        {512, Json{{"ok", false}, {"value", too_deep}}},
        {200'000, Json{{"ok", false}, {"value", too_deep}}},
    };
    int id = 0;
    for (const auto& [levels, expected] : cases) {
        app.backend().send_from_page("main", app.local_origin(), nested_call(++id, levels));
        auto answer = app.delivered(id);
        EXPECT_EQ(answer.value("id", 0), id) << levels;
        EXPECT_EQ(answer["ok"], expected["ok"]) << levels;
        EXPECT_EQ(answer["value"], expected["value"]) << levels;
    }
}

// Every call whose id can be read gets its one answer, also when its name is missing
// or is not a text; a message without a readable id has nobody to answer.
TEST(AppRouting, ACallWithoutATextNameIsRefusedUnderItsId) {
    struct NameCase {
        Json message;
        Json refusal;  // The rejection text; null when the message gets no answer.
    };
    const NameCase cases[] = {
        {{{"id", 1}, {"cmd", 5}, {"args", Json::object()}},
         "invalid command name: invalid type: integer `5`, expected a string"},
        {{{"id", 2}, {"cmd", nullptr}, {"args", Json::object()}},
         "invalid command name: invalid type: null, expected a string"},
        {{{"id", 3}, {"args", Json::object()}}, "invalid command name: missing field `cmd`"},
        {{{"id", 4}, {"cmd", {{"a", 1}}}}, "invalid command name: invalid type: map, expected a string"},
        // The name is judged before the arguments.
        {{{"id", 5}, {"cmd", Json::array({"echo"})}, {"args", 7}},
         "invalid command name: invalid type: sequence, expected a string"},
        {{{"cmd", "echo"}, {"args", Json::object()}}, nullptr},
        {{{"id", "6"}, {"cmd", 5}}, nullptr},
        {{{"id", nullptr}}, nullptr},
    };
    zelv::peers::HeadlessApp app(echo_builder(), granting_context());
    app.start();
    std::vector<Json> expected;
    for (const auto& c : cases) {
        app.send(c.message);
        if (!c.refusal.is_null())
            expected.push_back({{"id", c.message["id"]}, {"ok", false}, {"value", c.refusal}});
    }
    app.send(call(7, "echo"));  // Answered after all of the above: they are through.
    expected.push_back({{"id", 7}, {"ok", true}, {"value", Json::object()}});
    ASSERT_EQ(app.delivered(expected.size())["id"], 7);
    std::vector<Json> seen;
    for (const auto& text : app.backend().delivered("main"))
        seen.push_back(Json::parse(text));
    EXPECT_EQ(seen, expected);
}

// The path commands answer every shape of their arguments; resolving nothing, or only
// empty parts, is the working directory, as resolving a relative path starts from it.
TEST(AppRouting, PathCommandsAnswerEveryShapeOfTheirArguments) {
    struct PathCase {
        const char* command;
        const char* args;
        Json expected;  // {"ok":…, "value":…}
    };
    const std::string cwd = std::filesystem::current_path().string();
    const PathCase cases[] = {
        {"plugin:path|resolve", "{}", {{"ok", true}, {"value", cwd}}},
        {"plugin:path|resolve", R"({"paths":[]})", {{"ok", true}, {"value", cwd}}},
        {"plugin:path|resolve", R"({"paths":[""]})", {{"ok", true}, {"value", cwd}}},
        {"plugin:path|resolve", R"({"paths":["",""]})", {{"ok", true}, {"value", cwd}}},
        {"plugin:path|resolve", R"({"paths":["a","..","b"]})", {{"ok", true}, {"value", cwd + "/b"}}},
        {"plugin:path|resolve", R"({"paths":["/x","y"]})", {{"ok", true}, {"value", "/x/y"}}},
        {"plugin:path|resolve", R"({"paths":[5]})",
         {{"ok", false}, {"value", "invalid args `paths` for command `plugin:path|resolve`: "
                                   "invalid type: integer `5`, expected a string"}}},
        {"plugin:path|resolve", R"({"paths":"a"})",
         {{"ok", false}, {"value", "invalid args `paths` for command `plugin:path|resolve`: "
                                   "expected a sequence of strings"}}},
        {"plugin:path|join", "{}", {{"ok", true}, {"value", ""}}},
        {"plugin:path|join", R"({"paths":[""]})", {{"ok", true}, {"value", ""}}},
        {"plugin:path|join", R"({"paths":["a","..","b"]})", {{"ok", true}, {"value", "b"}}},
        {"plugin:path|normalize", R"({"path":""})", {{"ok", true}, {"value", ""}}},
        {"plugin:path|dirname", R"({"path":""})", {{"ok", true}, {"value", ""}}},
        {"plugin:path|basename", R"({"path":"/a/b.txt"})", {{"ok", true}, {"value", "b.txt"}}},
        {"plugin:path|extname", R"({"path":""})", {{"ok", true}, {"value", ""}}},
        {"plugin:path|is_absolute", R"({"path":""})", {{"ok", true}, {"value", false}}},
        {"plugin:path|normalize", R"({"path":null})",
         {{"ok", false},
          {"value", "invalid args `path` for command `plugin:path|normalize`: invalid type: null, expected a string"}}},
        {"plugin:path|resolve_directory", R"({"directory":"Nowhere"})",
         {{"ok", false}, {"value", "unknown directory `Nowhere`"}}},
    };
    zelv::peers::HeadlessApp app(echo_builder(), granting_context());
    app.start();
    int id = 0;
    for (const auto& c : cases) {
        app.send(call(++id, c.command, Json::parse(c.args)));
        auto answer = app.delivered(id);
        EXPECT_EQ(answer.value("id", 0), id) << c.command << " " << c.args;
        EXPECT_EQ(answer["ok"], c.expected["ok"]) << c.command << " " << c.args;
        EXPECT_EQ(answer["value"], c.expected["value"]) << c.command << " " << c.args;
    }
}

asio::awaitable<void> throwing_body(Invoke) {
    throw std::runtime_error("the body broke");
    co_return;
}

asio::awaitable<void> silent_body(Invoke) { co_return; }

// Every call gets its one answer, also from a body that breaks off or returns without
// giving one, wherever the body runs.
TEST(AppRouting, ACallThatNoBodyAnswersIsRefusedOnce) {
    Builder builder;
    builder.invoke_handler([](const AppHandle& app, Invoke& invoke) {
        if (invoke.command == "awaited_throws")
            spawn_awaited_command(app, invoke, throwing_body(invoke));
        else if (invoke.command == "awaited_returns")
            spawn_awaited_command(app, invoke, silent_body(invoke));
        else if (invoke.command == "task_returns")
            spawn_command(app, std::move(invoke), [](const AppHandle&, const Invoke&) {});
        else if (invoke.command == "main_throws")
            throw std::runtime_error("the body broke");
        else if (invoke.command == "answers")
            invoke.resolve("fine");
        return true;  // Any other name returns on the main thread without an answer.
    });
    const std::pair<const char*, Json> cases[] = {
        {"awaited_throws", "command `awaited_throws` failed: the body broke"},
        {"awaited_returns", "command `awaited_returns` failed: it ended without an answer"},
        {"task_returns", "command `task_returns` failed: it ended without an answer"},
        {"main_returns", "command `main_returns` failed: it ended without an answer"},
        {"main_throws", "command `main_throws` failed: the body broke"},
    };
    zelv::peers::HeadlessApp app(std::move(builder), test_context());
    app.start();
    for (const auto& [command, refusal] : cases)
        EXPECT_EQ(app.call(command), zelv::peers::refused(refusal.get<std::string>())) << command;
    EXPECT_EQ(app.call("answers"), zelv::peers::answered("fine"));
    std::map<int, int> answers;
    for (const auto& text : app.backend().delivered("main"))
        ++answers[Json::parse(text)["id"].get<int>()];
    EXPECT_EQ(answers, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}));
}

// A call left behind while the application ends goes with the page, unanswered, as
// the commands that end or replace the process leave theirs.
TEST(AppLifecycle, ACallLeftUnansweredByTheExitIsNotRefused) {
    Builder builder;
    builder.invoke_handler([](const AppHandle& app, Invoke&) {
        app.exit(0);
        return true;
    });
    zelv::peers::HeadlessApp app(std::move(builder), test_context());
    app.start();
    app.send(call(1, "ends"));
    EXPECT_EQ(app.join(), 0);
    EXPECT_EQ(app.backend().delivered("main"), std::vector<std::string>{});
}

TEST(AppEvents, WorkerThreadEmitReachesPageListenersOnly) {
    zelv::peers::HeadlessApp app(echo_builder(), granting_context());
    app.start();
    app.send(call(1, "plugin:event|listen", {{"event", "tick"}, {"handler", 77}}));
    auto listening = app.delivered(1);
    ASSERT_TRUE(listening["ok"].get<bool>()) << listening.dump();
    std::atomic<int> native_calls = 0;
    app.handle().listen("tick", [&](const Json& payload) { native_calls += payload.value("n", 0); });
    std::thread([handle = app.handle()] { (void)handle.emit("tick", {{"n", 5}}); }).join();
    std::thread([handle = app.handle()] { (void)handle.emit("other", {{"n", 9}}); }).join();
    auto event = app.delivered(2);
    EXPECT_EQ(event["callback"], 77);
    EXPECT_EQ(event["value"]["event"], "tick");
    EXPECT_EQ(event["value"]["payload"]["n"], 5);
    app.send(call(3, "plugin:event|unlisten", {{"event", "tick"}, {"eventId", listening["value"]}}));
    EXPECT_TRUE(app.delivered(3)["ok"].get<bool>());
    (void)app.handle().emit("tick", {{"n", 1}});
    app.send(call(4, "echo"));  // Anything after the emit proves it delivered nothing to the page.
    EXPECT_EQ(app.delivered(4)["id"], 4);
    EXPECT_EQ(native_calls.load(), 6);
}

TEST(AppLifecycle, SetupRunsOnceWindowsExistAndExitCodeIsKept) {
    std::atomic<bool> saw_window = false;
    Builder builder = echo_builder();
    builder.setup([&](const AppHandle& app) {
        saw_window = app.window("main").has_value();
        app.manage(std::string("managed"));
        return ok();
    });
    zelv::peers::HeadlessApp app(std::move(builder), test_context());
    app.start();
    app.send(call(1, "echo"));
    EXPECT_EQ(app.delivered(1)["ok"], true);
    EXPECT_TRUE(saw_window);
    ASSERT_NE(app.handle().try_state<std::string>(), nullptr);
    EXPECT_EQ(*app.handle().try_state<std::string>(), "managed");
    EXPECT_FALSE(app.handle().manage(std::string("again")));
    app.handle().exit(3);
    EXPECT_EQ(app.join(), 3);
    auto events = app.run_events();
    // Ready, ExitRequested, Exit.
    EXPECT_EQ(events, (std::vector<std::size_t>{0, 1, 2}));
}

// SIGTERM (a logout, `kill`), SIGINT (Ctrl-C) and SIGHUP close the program as its user
// closes its windows: WindowClosing, then the exit events, and a close's exit code. Any
// thread of the process may take the signal.
TEST(AppLifecycle, AnEndSignalClosesTheProgramAsClosingItsWindowDoes) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        zelv::peers::HeadlessApp app(echo_builder(), test_context());
        app.start();
        ::kill(::getpid(), signal);
        EXPECT_EQ(app.join(), 0);
        // Ready, WindowClosing, ExitRequested, Exit.
        EXPECT_EQ(app.run_events(), (std::vector<std::size_t>{0, 3, 1, 2}));
        EXPECT_TRUE(app.backend().labels().empty());
        // Once the loop has ended, the signal has its default action again.
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

// A display that goes away ends the program the same way, its event first and with code 1.
TEST(AppLifecycle, ALostDisplayClosesTheProgramAsAnEndSignalDoes) {
    zelv::peers::HeadlessApp app(echo_builder(), test_context());
    app.start();
    app.backend().lose_display();
    EXPECT_EQ(app.join(), 1);
    // Ready, DisplayLost, WindowClosing, ExitRequested, Exit.
    EXPECT_EQ(app.run_events(), (std::vector<std::size_t>{0, 5, 3, 1, 2}));
    EXPECT_TRUE(app.backend().labels().empty());
}

// A call that arrives while the application starts waits for the setup step.
TEST(AppLifecycle, CallsWaitUntilTheSetupStepHasReturned) {
    std::vector<std::string> order;  // Main thread only.
    Builder builder;
    builder.setup([&](const AppHandle&) {
        order.push_back("setup");
        return ok();
    });
    builder.invoke_handler([&](const AppHandle&, Invoke& invoke) {
        order.push_back(invoke.command);
        invoke.resolve(nullptr);
        return true;
    });
    zelv::peers::HeadlessApp app(std::move(builder), test_context());
    // Sent before the loop runs, the call is ahead of the start-up in the loop's queue.
    app.send(call(1, "early"));
    app.start();
    EXPECT_EQ(app.delivered(1)["id"], 1);
    EXPECT_EQ(order, (std::vector<std::string>{"setup", "early"}));
}

// A failed setup step ends the start-up with one line and exit code 101.
TEST(AppLifecycleDeathTest, AFailedSetupStepEndsTheProcessWith101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Builder builder;
            builder.window_backend(std::make_unique<HeadlessBackend>()).setup([](const AppHandle&) {
                return Status(fail("no instance secrets"));
            });
            auto app = std::move(builder).build(test_context());
            if (app)
                app->run({});
        },
        testing::ExitedWithCode(101), "^error while running the setup step: no instance secrets\n$");
}

TEST(AppLifecycle, ABuilderWithoutAWindowBackendFailsToBuild) {
    auto app = Builder().build(test_context());
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error(), "no window backend was given");
}

// After a reload, the earlier document's listener is gone: the close request is no
// longer left to a page that cannot answer it, and events no longer go to it.
TEST(AppLifecycle, ANewDocumentForgetsTheListenersOfTheOneBefore) {
    zelv::peers::HeadlessApp app(echo_builder(), granting_context());
    app.start();
    app.send(call(1, "plugin:event|listen", {{"event", std::string(close_requested_event)}, {"handler", 5}}));
    app.send(call(2, "plugin:event|listen", {{"event", "tick"}, {"handler", 6}}));
    ASSERT_EQ(app.delivered(2)["ok"], true);
    app.backend().start_document("main");
    app.send(call(1, "plugin:event|listen", {{"event", "tick"}, {"handler", 7}}));
    ASSERT_EQ(app.delivered(3)["ok"], true);
    app.send(call(2, "plugin:event|emit", {{"event", "tick"}, {"payload", 1}}));
    auto delivered = app.backend().wait_for_delivered("main", 5);
    ASSERT_EQ(delivered.size(), 5u);
    const auto tick = Json::parse(delivered[3]);
    EXPECT_EQ(tick["callback"], 7) << delivered[3];
    EXPECT_EQ(Json::parse(delivered[4])["id"], 2) << delivered[4];
    app.backend().request_close("main");
    EXPECT_EQ(app.join(), 0);
}

TEST(AppLifecycle, CloseRequestIsLeftToAListeningPage) {
    zelv::peers::HeadlessApp app(echo_builder(), granting_context());
    app.start();
    app.send(call(1, "plugin:event|listen", {{"event", std::string(close_requested_event)}, {"handler", 5}}));
    ASSERT_EQ(app.delivered(1)["ok"], true);
    app.backend().request_close("main");
    auto notice = app.delivered(2);
    EXPECT_EQ(notice["value"]["event"], close_requested_event);
    EXPECT_TRUE(app.backend().state("main").has_value());

    app.send(call(3, "plugin:event|unlisten", {{"event", std::string(close_requested_event)}, {"eventId", 1}}));
    ASSERT_EQ(app.delivered(3)["ok"], true);
    app.backend().request_close("main");
    EXPECT_EQ(app.join(), 0);
}

}  // namespace
}  // namespace fw
