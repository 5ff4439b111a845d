#include <atomic>
#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/app/builder.hpp"
#include "framework/app/core_commands.hpp"
#include "framework/window/headless/headless_backend.hpp"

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

Json call(int id, std::string_view command, Json args = Json::object()) {
    return {{"id", id}, {"cmd", command}, {"args", std::move(args)}};
}

// An application on the headless backend, running on a thread of its own that
// plays the main thread.
class RunningApp {
public:
    explicit RunningApp(Builder builder, Context context = test_context()) {
        auto backend = std::make_unique<HeadlessBackend>();
        m_backend = backend.get();
        builder.window_backend(std::move(backend));
        auto built = std::move(builder).build(std::move(context));
        EXPECT_TRUE(built.has_value());
        m_app.emplace(std::move(built).value());
        m_thread = std::thread([this] {
            m_exit_code = m_app->run([this](const AppHandle&, const RunEvent& event) {
                std::lock_guard lock(m_mutex);
                m_events.push_back(event.index());
                m_changed.notify_all();
            });
        });
        // The page can only talk once its window exists, after the Ready event.
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return !m_events.empty(); });
    }
    ~RunningApp() {
        if (m_thread.joinable()) {
            m_app->handle().exit(0);
            m_thread.join();
        }
    }

    HeadlessBackend& backend() { return *m_backend; }
    AppHandle handle() { return m_app->handle(); }
    void send(const Json& message) { send(message, m_backend->local_origin()); }
    void send(const Json& message, std::string origin, std::string label = "main") {
        m_backend->send_from_page(std::move(label), std::move(origin), message.dump());
    }
    Json answer(std::size_t count, std::string_view label = "main") {
        auto delivered = m_backend->wait_for_delivered(label, count);
        return delivered.size() < count ? Json() : Json::parse(delivered[count - 1]);
    }
    int wait_for_exit() {
        m_thread.join();
        return m_exit_code;
    }
    std::vector<std::size_t> run_events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    HeadlessBackend* m_backend = nullptr;
    std::optional<App> m_app;
    std::thread m_thread;
    int m_exit_code = -1;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::size_t> m_events;
};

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
    RunningApp app(echo_builder());
    int id = 0;
    for (const auto& c : cases) {
        ++id;
        app.send(call(id, c.command, {{"x", 1}}), c.origin);
        auto answer = app.answer(id);
        EXPECT_EQ(answer.value("id", 0), id) << c.command;
        EXPECT_EQ(answer["ok"], c.expected["ok"]) << c.command << " from " << c.origin;
        EXPECT_EQ(answer["value"], c.expected["value"]) << c.command << " from " << c.origin;
    }
}

TEST(AppEvents, WorkerThreadEmitReachesPageListenersOnly) {
    RunningApp app(echo_builder(), [] {
        auto context = test_context();
        context.permission_check = [](std::string_view, std::string_view, Origin) { return ok(); };
        return context;
    }());
    app.send(call(1, "plugin:event|listen", {{"event", "tick"}, {"handler", 77}}));
    auto listening = app.answer(1);
    ASSERT_TRUE(listening["ok"].get<bool>()) << listening.dump();
    std::atomic<int> native_calls = 0;
    app.handle().listen("tick", [&](const Json& payload) { native_calls += payload.value("n", 0); });
    std::thread([handle = app.handle()] { (void)handle.emit("tick", {{"n", 5}}); }).join();
    std::thread([handle = app.handle()] { (void)handle.emit("other", {{"n", 9}}); }).join();
    auto event = app.answer(2);
    EXPECT_EQ(event["callback"], 77);
    EXPECT_EQ(event["value"]["event"], "tick");
    EXPECT_EQ(event["value"]["payload"]["n"], 5);
    app.send(call(3, "plugin:event|unlisten", {{"event", "tick"}, {"eventId", listening["value"]}}));
    EXPECT_TRUE(app.answer(3)["ok"].get<bool>());
    (void)app.handle().emit("tick", {{"n", 1}});
    app.send(call(4, "echo"));  // Anything after the emit proves it delivered nothing to the page.
    EXPECT_EQ(app.answer(4)["id"], 4);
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
    RunningApp app(std::move(builder));
    app.send(call(1, "echo"));
    EXPECT_EQ(app.answer(1)["ok"], true);
    EXPECT_TRUE(saw_window);
    ASSERT_NE(app.handle().try_state<std::string>(), nullptr);
    EXPECT_EQ(*app.handle().try_state<std::string>(), "managed");
    EXPECT_FALSE(app.handle().manage(std::string("again")));
    app.handle().exit(3);
    EXPECT_EQ(app.wait_for_exit(), 3);
    auto events = app.run_events();
    // Ready, ExitRequested, Exit.
    EXPECT_EQ(events, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(AppLifecycle, CloseRequestIsLeftToAListeningPage) {
    auto context = test_context();
    context.permission_check = [](std::string_view, std::string_view, Origin) { return ok(); };
    RunningApp app(echo_builder(), context);
    app.send(call(1, "plugin:event|listen", {{"event", std::string(close_requested_event)}, {"handler", 5}}));
    ASSERT_EQ(app.answer(1)["ok"], true);
    app.backend().request_close("main");
    auto notice = app.answer(2);
    EXPECT_EQ(notice["value"]["event"], close_requested_event);
    EXPECT_TRUE(app.backend().state("main").has_value());

    app.send(call(3, "plugin:event|unlisten", {{"event", std::string(close_requested_event)}, {"eventId", 1}}));
    ASSERT_EQ(app.answer(3)["ok"], true);
    app.backend().request_close("main");
    EXPECT_EQ(app.wait_for_exit(), 0);
}

}  // namespace
}  // namespace fw
