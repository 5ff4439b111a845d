// Password-reset links reaching the real program: at its start, through a second
// start while it runs, and through the desktop's openers of links.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/peers/captured_run.hpp"
#include "tests/peers/page_session.hpp"
#include "tests/peers/temp_dir.hpp"

namespace {

using Json = nlohmann::json;
using namespace zelv::peers;

constexpr std::string_view shown_token_script = R"js(
const done = arguments[0];
const splash = document.getElementById("splash");
const check = () => splash.dataset.bridge === "ready" ? done(splash.dataset.resetToken ?? null) : setTimeout(check, 20);
check();
)js";

constexpr std::string_view collect_tokens_script = R"js(
const done = arguments[0];
window.__tokens = [];
window.__ZELV_IPC__.listen("password-reset-token", (event) => window.__tokens.push(event.payload.token)).then(() => done(true));
)js";

constexpr std::string_view wait_for_tokens_script = R"js(
const [count, done] = arguments;
const check = () => window.__tokens.length >= count ? done(window.__tokens) : setTimeout(check, 20);
check();
)js";

TEST(ShellDeepLinks, ALinkGivenAtStartWaitsForThePage) {
    TempDir dir;
    auto page = PageSession::start(ZELV_SHELL_BINARY, dir.path(), {"zorvanta://reset-password?token=abc+d%21"});
    ASSERT_TRUE(page) << page.error();
    auto shown = (*page)->driver().execute_async(shown_token_script);
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(*shown, "abc d!");
    // The page took it at its start: nothing is left.
    auto again = (*page)->invoke("take_pending_reset_token");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, (Json{{"ok", true}, {"value", nullptr}}));
}

TEST(ShellDeepLinks, ASecondStartHandsOverBothLinksAndEnds) {
    TempDir dir;
    auto page = PageSession::start(ZELV_SHELL_BINARY, dir.path());
    ASSERT_TRUE(page) << page.error();
    ASSERT_TRUE((*page)->driver().execute_async(collect_tokens_script));

    auto second = run_captured({ZELV_SHELL_BINARY, "zorvanta://reset-password?token=first",
                                "zorvanta://x/reset-password/?token=second", "ZORVANTA://reset-password?token=no"});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_FALSE(second.timed_out);

    auto tokens = (*page)->driver().execute_async(wait_for_tokens_script, Json::array({2}));
    ASSERT_TRUE(tokens) << tokens.error();
    EXPECT_EQ(*tokens, Json::array({"first", "second"}));
    auto taken = (*page)->invoke("take_pending_reset_token");
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(*taken, (Json{{"ok", true}, {"value", "second"}}));
    EXPECT_EQ(*(*page)->invoke("take_pending_reset_token"), (Json{{"ok", true}, {"value", nullptr}}));
}

// What tells xdg-open which desktop it runs on: a bare window manager (Openbox, i3,
// sway) sets none of them, so xdg-open reads the desktop entry itself.
const std::vector<std::string> desktop_variables = {
    "XDG_CURRENT_DESKTOP",     "DESKTOP_SESSION",     "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
    "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG", "DESKTOP",          "XDG_MENU_PREFIX"};

struct Opener {
    std::string token;
    std::vector<std::string> command;  // The link follows.
};

std::vector<std::string> bare_window_manager_env() {
    std::vector<std::string> command = {"env"};
    for (const auto& variable : desktop_variables) {
        command.push_back("-u");
        command.push_back(variable);
    }
    return command;
}

// As a browser hands on a link of a scheme it does not handle itself. The program
// registered its handler when it started.
TEST(ShellDeepLinks, ALinkThatTheDesktopOpensReachesTheRunningProgram) {
    TempDir dir;
    auto page = PageSession::start(ZELV_SHELL_BINARY, dir.path());
    ASSERT_TRUE(page) << page.error();
    ASSERT_TRUE((*page)->driver().execute_async(collect_tokens_script));

    auto environment = (*page)->xvfb().environment();
    environment["XDG_DATA_HOME"] = (dir.path() / "data").string();
    environment["XDG_CONFIG_HOME"] = (dir.path() / "config").string();
    // No session bus, where xdg-open would look for GNOME's session manager, nor one
    // started on the display for the test.
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (dir.path() / "no-session-bus").string();
    auto xdg_open = bare_window_manager_env();
    xdg_open.push_back("xdg-open");
    const Opener openers[] = {{"through-xdg-open", xdg_open}, {"through-gio", {"gio", "open"}}};
    for (std::size_t i = 0; i < std::size(openers); ++i) {
        auto command = openers[i].command;
        command.push_back("zorvanta://reset-password?token=" + openers[i].token);
        auto opened = run_captured(command, environment);
        EXPECT_EQ(opened.exit_code, 0) << command.front() << ": " << opened.out << opened.err;
        EXPECT_FALSE(opened.timed_out);

        auto tokens = (*page)->driver().execute_async(wait_for_tokens_script, Json::array({i + 1}));
        ASSERT_TRUE(tokens) << openers[i].token << ": " << tokens.error();
        EXPECT_EQ(tokens->back(), openers[i].token);
        EXPECT_EQ(*(*page)->invoke("take_pending_reset_token"), (Json{{"ok", true}, {"value", openers[i].token}}));
    }
}

}  // namespace
