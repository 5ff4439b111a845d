// The expiry of a stored token: the sum and its RFC 3339 text.

#include <gtest/gtest.h>

#include "src/google_auth/expiry.hpp"

namespace zelv {
namespace {

using namespace std::chrono;

// A fixed midday instant in UTC, built from whole days plus twelve hours, so every case below
// differs from it only by a sub-second part or by added seconds.
constexpr TokenTime noon = sys_days(2025y / June / 1) + 12h;

// The fraction's width follows the finest nonzero unit. 500ms prints three digits, 250us prints
// six and 100ns prints nine. A whole second prints none. 1'500us prints six digits because 1.5 ms
// is not a whole number of milliseconds.
TEST(TokenExpiry, TextHasAFractionOnlyWhenTheTimeHasOne) {
    const std::pair<TokenTime, const char*> cases[] = {
        {noon, "2025-06-01T12:00:00+00:00"},
        {noon + 500ms, "2025-06-01T12:00:00.500+00:00"},
        {noon + 1ms, "2025-06-01T12:00:00.001+00:00"},
        {noon + 250us, "2025-06-01T12:00:00.000250+00:00"},
        {noon + 1'500us, "2025-06-01T12:00:00.001500+00:00"},
        {noon + 100ns, "2025-06-01T12:00:00.000000100+00:00"},
        {noon + 123'456'789ns, "2025-06-01T12:00:00.123456789+00:00"},
        {sys_days(1999y / December / 31) + 23h + 59min + 59s + 999'999'999ns, "1999-12-31T23:59:59.999999999+00:00"},
        {TokenTime{}, "1970-01-01T00:00:00+00:00"},
    };
    // Each pair is checked on its own, so one wrong text does not hide the others.
    for (const auto& [time, text] : cases)
        EXPECT_EQ(rfc3339_utc(time), text);
}

TEST(TokenExpiry, AddsTheSecondsAndRefusesASumPastTheDateType) {
    // The 123ns are kept so the test can see that adding whole seconds leaves the sub-second part
    // untouched.
    const TokenTime now = noon + 123ns;
    auto same = token_expiry(now, 0);
    ASSERT_TRUE(same);
    EXPECT_EQ(*same, now);
    auto hour = token_expiry(now, 3599);
    ASSERT_TRUE(hour);
    EXPECT_EQ(rfc3339_utc(*hour), "2025-06-01T12:59:59.000000123+00:00");

    // The largest whole number of seconds that still fits between now and the type's maximum; one
    // second more must be refused.
    const auto last_second = floor<seconds>(TokenTime::max() - now);
    auto latest = token_expiry(now, static_cast<std::uint64_t>(last_second.count()));
    ASSERT_TRUE(latest);
    EXPECT_LE(*latest, TokenTime::max());
    // One past the last fitting second, and the largest value a caller can pass at all.
    for (std::uint64_t too_large : {static_cast<std::uint64_t>(last_second.count()) + 1, UINT64_MAX}) {
        auto refused = token_expiry(now, too_large);
        ASSERT_FALSE(refused) << too_large;
        EXPECT_EQ(refused.error(), "Token süresi tarih olarak gösterilemiyor: expires_in " + std::to_string(too_large));
    }
}

}  // namespace
}  // namespace zelv
