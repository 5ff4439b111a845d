// Password-reset links reaching the real program: at its start, and through a
// second start while it runs.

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

}  // namespace
