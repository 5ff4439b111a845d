/*
 * Tests how the shell handles password-reset deep links. The first test hands links to a started
 * headless shell either as a second start's arguments or as a deep-link event, then checks the
 * token that take_pending_reset_token returns, the token events the page received and whether the
 * main window came forward. The second test gives the shell its own DeepLinkService to feed links
 * at startup, and checks that the token waits for the page, is taken only once, and that a failing
 * scheme registration does not stop the start.
 */
#include "src/shell/deep_link.hpp"

#include <gtest/gtest.h>

#include "src/backend/startup_state.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

using nlohmann::json;

// The two ways a link reaches a running shell.
enum class Arrives { SecondStart, Event };

struct LinkCase {
    const char* name;
    Arrives arrives;
    // A second start's arguments after the program path, or the event's payload.
    json links;
    // Tokens the page should receive as events, in order, and the token it should then take, or
    // none.
    std::vector<std::string> announced;
    std::optional<std::string> pending;
};

TEST(DeepLinks, ResetLinksGiveTheirTokenWhicheverWayTheyArrive) {
    peers::TempDir data_home;
    shell_test::ScopedEnv xdg_data_home("XDG_DATA_HOME", data_home.path().string());
    // Only a lower-case scheme and host, or a reset-password path under another host, count, and
    // an empty first token gives nothing even when a later pair has one. A second start handles
    // every link, so "two" replaces "one" and both are announced; an event stops at its first link
    // with a token. Any element that is not a text or not a URL, or a payload that is not an
    // array, makes the whole event give nothing.
    const LinkCase cases[] = {
        {"host form", Arrives::SecondStart, {"zorvanta://reset-password?token=abc123"}, {"abc123"}, "abc123"},
        {"path form, decoded value", Arrives::SecondStart, {"zorvanta://app/reset-password/?token=a%2Bb+c%C3%A7"},
         {"a+b cç"}, "a+b cç"},
        {"first token empty", Arrives::SecondStart, {"zorvanta://reset-password?token=&token=later"}, {}, std::nullopt},
        {"no token pair", Arrives::SecondStart, {"zorvanta://reset-password?tokens=x"}, {}, std::nullopt},
        {"host in another case", Arrives::SecondStart, {"zorvanta://Reset-Password?token=abc"}, {}, std::nullopt},
        {"scheme in capitals", Arrives::SecondStart, {"ZORVANTA://reset-password?token=abc"}, {}, std::nullopt},
        {"other link", Arrives::SecondStart, {"zorvanta://orders/17?token=abc"}, {}, std::nullopt},
        {"two links in one start", Arrives::SecondStart,
         {"zorvanta://reset-password?token=one", "--flag", "zorvanta://reset-password?token=two"}, {"one", "two"},
         "two"},
        {"two links in one event", Arrives::Event,
         {"zorvanta://reset-password?token=one", "zorvanta://reset-password?token=two"}, {"one"}, "one"},
        {"first link without a token", Arrives::Event,
         {"zorvanta://reset-password?token=", "zorvanta://x/reset-password?token=two"}, {"two"}, "two"},
        {"an element that is no URL", Arrives::Event, {"zorvanta://reset-password?token=one", "no url"}, {},
         std::nullopt},
        {"an element that is no text", Arrives::Event, {"zorvanta://reset-password?token=one", 7}, {}, std::nullopt},
        {"payload that is no array", Arrives::Event, "zorvanta://reset-password?token=one", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh shell per case, so no pending token or window state carries over into the next
        // case.
        peers::HeadlessApp shell(shell_test::shell_builder(), shell_test::test_context());
        shell.start();
        shell.listen_from_page(password_reset_token_event);
        // Minimizing first lets the state read later show whether handling the link brought the
        // window forward.
        shell.backend().minimize("main");
        auto app = shell.handle();
        if (c.arrives == Arrives::SecondStart) {
            std::vector<std::string> args{"/usr/bin/zorvanta-online"};
            for (const auto& link : c.links)
                args.push_back(link.get<std::string>());
            // The handler is posted to the main thread with its own copy of the arguments; the
            // "--flag" case shows that arguments which are not links are passed over.
            app.post_to_main([app, args] { on_second_instance(app, args, "/"); });
        } else {
            ASSERT_TRUE(app.emit(deep_link_event, c.links));
        }
        // Calls are answered in order on the main thread, after the link was handled.
        auto taken = shell.call("take_pending_reset_token");
        ASSERT_TRUE(taken.ok);
        EXPECT_EQ(taken.value, c.pending ? json(*c.pending) : json(nullptr));
        std::vector<json> expected_events;
        for (const auto& token : c.announced)
            expected_events.push_back({{"token", token}});
        EXPECT_EQ(shell.page_events(password_reset_token_event), expected_events);
        // A second start always brings the window forward; an event only with a token.
        const bool forward = c.arrives == Arrives::SecondStart || c.pending;
        auto state = shell.backend().state("main");
        ASSERT_TRUE(state);
        EXPECT_EQ(state->minimized, !forward);
        EXPECT_EQ(state->focused, forward);
    }
}

TEST(DeepLinks, LinkOfTheStartWaitsForThePageAndIsTakenOnce) {
    peers::TempDir data_home;
    shell_test::ScopedEnv xdg_data_home("XDG_DATA_HOME", data_home.path().string());
    shell_test::ScopedEnv mode("ZELV_APP_MODE", "online");
    bool pending_token_managed = false;
    bool startup_state_managed = true;
    DeepLinkService deep_links;
    std::vector<std::string> registered;
    peers::HeadlessApp* shell_ptr = nullptr;
    // Runs during the start and records which states exist at that moment: the test expects
    // PendingResetToken to be managed already and StartupState not yet.
    deep_links.current_urls = [&]() -> fw::Result<std::vector<fw::Url>> {
        auto app = shell_ptr->handle();
        pending_token_managed = app.try_state<PendingResetToken>() != nullptr;
        startup_state_managed = app.try_state<StartupState>() != nullptr;
        std::vector<fw::Url> urls;
        urls.push_back(fw::parse_url("zorvanta://reset-password?token=first").value());
        urls.push_back(fw::parse_url("zorvanta://reset-password?token=second").value());
        return urls;
    };
    // Records each scheme and fails on purpose, to show that a failed registration does not stop
    // the start.
    deep_links.register_scheme = [&](std::string_view scheme) -> fw::Status {
        registered.emplace_back(scheme);
        return fw::fail("no desktop database");
    };
    peers::HeadlessApp shell(shell_test::shell_builder(deep_links), shell_test::test_context());
    // Must be set before start, as the link callback reads it while the shell starts.
    shell_ptr = &shell;
    shell.start();
    auto first = shell.call("take_pending_reset_token");
    auto second = shell.call("take_pending_reset_token");
    // Of the two startup links only the first token is kept, and once taken it is gone.
    EXPECT_EQ(first.value, "first");
    EXPECT_EQ(second.value, nullptr);
    EXPECT_TRUE(pending_token_managed);
    EXPECT_FALSE(startup_state_managed);
    EXPECT_EQ(registered, std::vector<std::string>{"zorvanta"});
    // Neither the plugin's failure nor the early link stopped the start.
    EXPECT_EQ(shell.call("get_startup_state").value, json({{"status", "ready"}}));
}

}  // namespace
}  // namespace zelv
