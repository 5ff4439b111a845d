/*
 * Tests parse_app_mode against a table of texts and the mode each should give, or none, and
 * app_mode_from_env against values of ZELV_APP_MODE, which falls back to Online whenever the value
 * is missing or does not parse.
 */
#include "src/shell/app_mode.hpp"

#include <gtest/gtest.h>

#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

struct ModeCase {
    const char* text;
    std::optional<AppMode> mode;
};

// Nine texts name four modes; underscores or inner spaces never match a hyphenated name, and only
// ASCII letters are lower-cased, so a non-ASCII capital is left as it is and the text fails.
TEST(AppMode, ParsesTheNineTextsAfterTrimmingAndAsciiLowerCasing) {
    const ModeCase cases[] = {
        {"dev", AppMode::Development},
        {"development", AppMode::Development},
        {"offline-dev", AppMode::Development},
        {"offline", AppMode::Offline},
        {"offline-prod", AppMode::Offline},
        {"offline-bundle", AppMode::Offline},
        {"lan-client", AppMode::LanClient},
        {"offline-lan-client", AppMode::LanClient},
        {"online", AppMode::Online},
        {"  Offline-BUNDLE\t", AppMode::Offline},
        {"\xC2\xA0" "DEV" "\xE2\x80\x83\n", AppMode::Development},  // No-break space, em space.
        {"offline_prod", std::nullopt},
        {"offline prod", std::nullopt},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
        {"onl\xC4\xB0ne", std::nullopt},  // A Turkish dotted capital I.
        {"\xEF\xBB\xBFonline", std::nullopt},  // A byte order mark is no white space.
        {"online\xFF", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_app_mode(c.text), c.mode) << c.text;
}

struct EnvCase {
    std::optional<std::string> value;
    AppMode mode;
};

// A missing value stands for an unset variable, as the message printed for it shows.
TEST(AppMode, FromTheEnvironmentFallsBackToOnline) {
    const EnvCase cases[] = {
        {std::nullopt, AppMode::Online},
        {"offline", AppMode::Offline},
        {" LAN-Client ", AppMode::LanClient},
        {"", AppMode::Online},
        {"   ", AppMode::Online},
        {"offline_prod", AppMode::Online},
        {"onl\xC4\xB0ne", AppMode::Online},
        {"offline\xFF", AppMode::Online},  // Not valid UTF-8.
    };
    // The scoped variable lasts one iteration, so each case starts from its own setting.
    for (const auto& c : cases) {
        shell_test::ScopedEnv env("ZELV_APP_MODE", c.value);
        EXPECT_EQ(app_mode_from_env(), c.mode) << c.value.value_or("(unset)");
    }
}

}  // namespace
}  // namespace zelv
