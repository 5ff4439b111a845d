// The real program, as a user starts it: its window, its page from the embedded
// table, and its exit.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/peers/page_session.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/wait_until.hpp"

namespace {

using Json = nlohmann::json;
using namespace zelv::peers;

// Runs the program and records its exit code: WebDriver starts the program itself.
std::filesystem::path write_exit_recorder(const std::filesystem::path& dir) {
    auto script = dir / "record-exit.sh";
    std::ofstream(script) << "#!/bin/sh\n\"" << ZELV_SHELL_BINARY << "\" \"$@\"\necho $? > \"" << (dir / "exit-code").string()
                          << "\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

std::optional<std::string> wait_for_file(const std::filesystem::path& path) {
    std::string text;
    const bool written = wait_until(std::chrono::seconds(20), [&] {
        std::ifstream in(path);
        return in && std::getline(in, text);
    });
    return written ? std::optional(text) : std::nullopt;
}

constexpr std::string_view page_state_script = R"js(
const done = arguments[0];
const splash = document.getElementById("splash");
const logo = document.querySelector("img.logo");
const check = () => {
  if (splash.dataset.bridge !== "ready" || !logo.complete) return setTimeout(check, 20);
  done({ href: location.href, title: document.title, status: splash.dataset.status,
         logo: logo.naturalWidth > 0, styled: getComputedStyle(splash).display });
};
check();
)js";

// A page script that may settle the page's calls into records of their outcome, with
// the WebDriver callback `done` and the page's IPC object `ipc` at hand.
std::string with_settle(std::string_view body) {
    constexpr std::string_view prelude = R"js(
const done = arguments[0];
const ipc = window.__ZELV_IPC__;
const settle = (call) => call.then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }));
)js";
    return std::string(prelude) + std::string(body);
}

class ShellWindow : public testing::Test {
protected:
    void start() {
        auto page = PageSession::start(write_exit_recorder(m_dir.path()).string(), m_dir.path());
        ASSERT_TRUE(page) << page.error();
        m_page = std::move(*page);
    }
    Json invoke(std::string_view command) {
        auto answer = m_page->invoke(command);
        EXPECT_TRUE(answer) << answer.error();
        return answer ? *answer : Json();
    }

    TempDir m_dir;
    std::unique_ptr<PageSession> m_page;
};

TEST_F(ShellWindow, ShowsTheEmbeddedPageInAMaximizedTitledWindow) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto state = m_page->driver().execute_async(page_state_script);
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ((*state)["href"], "zelv://localhost/index.html");
    EXPECT_EQ((*state)["title"], "Zorvanta Online");
    EXPECT_EQ((*state)["logo"], true) << "the logo did not load from the table";
    EXPECT_EQ((*state)["styled"], "flex") << "the style sheet did not load from the table";
    EXPECT_EQ((*state)["status"], "ready");
    EXPECT_EQ(invoke("plugin:window|title"), (Json{{"ok", true}, {"value", "Zorvanta Online"}}));
    EXPECT_EQ(invoke("plugin:window|is_maximized"), (Json{{"ok", true}, {"value", true}}));
}

struct PageCall {
    const char* command;
    Json args;
    Json answer;
};

TEST_F(ShellWindow, AnswersGrantedCommandsAndRefusesTheRestWithTheirTexts) {
    ASSERT_NO_FATAL_FAILURE(start());
    const PageCall calls[] = {
        {"get_startup_state", Json::object(), {{"ok", true}, {"value", {{"status", "ready"}}}}},
        {"print_test_page", Json::object(),
         {{"ok", false},
          {"value", "invalid args `config` for command `print_test_page`: command print_test_page missing required key "
                    "config"}}},
        {"Get_startup_state", Json::object(), {{"ok", false}, {"value", "Command Get_startup_state not found"}}},
        {"plugin:app|version", Json::object(), {{"ok", true}, {"value", "0.2.3"}}},
        {"plugin:window|close", Json::object(), {{"ok", false}, {"value", "Command plugin:window|close not allowed by ACL"}}},
        {"plugin:haptics|vibrate", {{"duration", 10}},
         {{"ok", false}, {"value", "Command plugin:haptics|vibrate not allowed by ACL"}}},
        {"plugin:deep-link|get_current", Json::object(),
         {{"ok", false}, {"value", "Command plugin:deep-link|get_current not allowed by ACL"}}},
        {"plugin:shell|execute", Json::object(),
         {{"ok", false}, {"value", "Command plugin:shell|execute not allowed by ACL"}}},
    };
    for (const auto& call : calls) {
        auto answer = m_page->invoke(call.command, call.args);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, call.answer) << call.command;
    }
}

// A lone UTF-16 surrogate, which the page's JSON.stringify writes as an escape that no
// UTF-8 reader takes, crosses as U+FFFD wherever it stands, and the call is answered.
TEST_F(ShellWindow, CallsWithLoneSurrogatesAreAnsweredAsWithReplacementCharacters) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto seen = m_page->driver().execute_async(with_settle(R"js(
(async () => {
  let listening;
  const heard = new Promise((resolve) => {
    listening = ipc.listen("lone-surrogate", (event) => resolve(event.payload));
  });
  await listening;
  const emitted = await settle(ipc.emit("lone-surrogate", { text: "a\ud800b" }));
  done({
    emitted,
    argument: await heard,
    key: await settle(ipc.invoke("print_test_page", { ["config\udc00"]: {} })),
    command: await settle(ipc.invoke("get_startup_state\ud800")),
  });
})();
)js"));
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ(*seen, (Json{{"emitted", {{"ok", true}, {"value", nullptr}}},
                           {"argument", {{"text", "a\uFFFDb"}}},
                           {"key",
                            {{"ok", false},
                             {"value", "invalid args `config` for command `print_test_page`: command print_test_page "
                                       "missing required key config"}}},
                           {"command", {{"ok", false}, {"value", "Command get_startup_state\uFFFD not found"}}}}));
}

// What JSON.stringify writes for a value other than its own members (a wrapper object's
// primitive value, what toJSON gives, raw JSON) crosses alike whether or not a lone surrogate
// stands elsewhere in the call: each row's arguments are written over `odd`, which is
// "b" in one call and "b\ud800" in the other.
struct OddCall {
    const char* command;
    const char* args;
    Json plain;
    Json odd;
};

TEST_F(ShellWindow, WrapperObjectsToJsonAndRawJsonCrossAlikeWithALoneSurrogateElsewhere) {
    ASSERT_NO_FATAL_FAILURE(start());
    const auto answered = [](Json value) { return Json{{"ok", true}, {"value", std::move(value)}}; };
    const OddCall calls[] = {
        {"plugin:path|join", "{ paths: [new String('a'), odd] }", answered("a/b"), answered("a/b\uFFFD")},
        {"plugin:path|join", "{ paths: ['a', new String(odd)] }", answered("a/b"), answered("a/b\uFFFD")},
        {"plugin:path|join", "{ paths: [{ toJSON: (key) => 'a' + key }, odd] }", answered("a0/b"),
         answered("a0/b\uFFFD")},
        {"plugin:path|join", "{ paths: [{ toJSON: () => new String('a') }, odd] }", answered("a/b"),
         answered("a/b\uFFFD")},
        {"print_raw_escpos_mock", "{ base64Escpos: 'AA==', writeFile: new Boolean(false), note: odd }",
         answered("AA=="), answered("AA==")},
        {"plugin:log|log", "{ level: new Number(3), message: odd }", answered(nullptr), answered(nullptr)},
        {"plugin:log|log", "{ level: JSON.rawJSON('3'), message: odd }", answered(nullptr), answered(nullptr)},
    };
    std::string table = "const calls = [\n";
    for (const auto& call : calls)
        table += "  [" + Json(call.command).dump() + ", (odd) => (" + call.args + ")],\n";
    table += "];\n";
    auto seen = m_page->driver().execute_async(with_settle(table + R"js(
(async () => {
  const answers = [];
  for (const [command, args] of calls) {
    answers.push([await settle(ipc.invoke(command, args("b"))), await settle(ipc.invoke(command, args("b\ud800")))]);
  }
  done(answers);
})();
)js"));
    ASSERT_TRUE(seen) << seen.error() << "\n" << m_page->driver_log();
    const Json& answers = *seen;
    ASSERT_EQ(answers.size(), std::size(calls)) << *seen;
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        EXPECT_EQ(answers[i][0], calls[i].plain) << calls[i].command << " " << calls[i].args;
        EXPECT_EQ(answers[i][1], calls[i].odd) << calls[i].command << " " << calls[i].args;
    }
}

// Resolving nothing is the working directory, in each shape the page may send it, and
// the program stays up. A name that is not a text is refused by the page itself, before
// any task of the page runs again, so without a round trip to the native side; arguments
// as deep as the page can write them are refused by the native side.
TEST_F(ShellWindow, PathResolvesOfNothingAnswerAndOddNamesAndDeepArgumentsAreRefused) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto seen = m_page->driver().execute_async(with_settle(R"js(
(async () => {
  const resolved = [];
  for (const args of [{}, { paths: [] }, { paths: [""] }]) {
    resolved.push(await settle(ipc.invoke("plugin:path|resolve", args)));
  }
  const names = [];
  for (const name of [5, null, undefined, { a: 1 }]) {
    let outcome = "pending";
    settle(ipc.invoke(name, {})).then((settled) => { outcome = settled; });
    // Turns of the microtask queue only, enough for the promise and `settle`: an answer
    // from the native side would need a task of its own.
    await null;
    await null;
    await null;
    names.push(outcome);
  }
  // About as deep as the page's JSON.stringify writes.
  let deep = null;
  for (let level = 0; level < 40000; ++level) deep = [deep];
  const nested = await settle(ipc.invoke("plugin:event|emit", { event: "deep", payload: deep }));
  done({ resolved, names, nested, after: await settle(ipc.invoke("get_startup_state")) });
})();
)js"));
    ASSERT_TRUE(seen) << seen.error() << "\n" << m_page->driver_log();
    const Json cwd = {{"ok", true}, {"value", std::filesystem::current_path().string()}};
    const Json not_a_text = {{"ok", false}, {"value", "invalid command name: expected a string"}};
    EXPECT_EQ(*seen,
              (Json{{"resolved", {cwd, cwd, cwd}},
                    {"names", {not_a_text, not_a_text, not_a_text, not_a_text}},
                    {"nested",
                     {{"ok", false},
                      {"value", "invalid args for command `plugin:event|emit`: nested deeper than 512 levels"}}},
                    {"after", {{"ok", true}, {"value", {{"status", "ready"}}}}}}));
}

TEST_F(ShellWindow, QuitAppEndsTheProgramWithCodeZero) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The answer may or may not make it back before the process is gone.
    (void)m_page->invoke("quit_app");
    auto code = wait_for_file(m_dir.path() / "exit-code");
    ASSERT_TRUE(code) << "the program did not end\n" << m_page->driver_log();
    EXPECT_EQ(*code, "0");
}

}  // namespace
