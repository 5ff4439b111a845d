// The real program, as a user starts it: its window, its page from the embedded
// table, and its exit.

#include <chrono>
#include <fstream>
#include <optional>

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

TEST_F(ShellWindow, QuitAppEndsTheProgramWithCodeZero) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The answer may or may not make it back before the process is gone.
    (void)m_page->invoke("quit_app");
    auto code = wait_for_file(m_dir.path() / "exit-code");
    ASSERT_TRUE(code) << "the program did not end\n" << m_page->driver_log();
    EXPECT_EQ(*code, "0");
}

}  // namespace
