/*
 * Checks the semver parser and its precedence order: a chain of versions must compare strictly
 * increasing in both directions, build metadata must not change the order, malformed strings must
 * be refused, and a full version must print back unchanged.
 */
#include "framework/app/semver.hpp"

#include <gtest/gtest.h>

namespace fw {
namespace {

TEST(SemVer, PrecedenceFollowsTheSemverOrder) {
    // Each is lower than the next.
    const char* ordered[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0"};
    // Only neighbours are compared, so ten pairs cover the eleven versions, and each pair is
    // checked both ways.
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        auto lower = parse_semver(ordered[i]);
        auto higher = parse_semver(ordered[i + 1]);
        ASSERT_TRUE(lower && higher) << ordered[i] << " " << ordered[i + 1];
        EXPECT_TRUE(compare_precedence(*lower, *higher) < 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_TRUE(compare_precedence(*higher, *lower) > 0) << ordered[i + 1] << " > " << ordered[i];
    }
    // Two versions that differ only after the '+' have equal precedence.
    EXPECT_TRUE(compare_precedence(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")) == 0);
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "v1.2.3",
                             "1.2.3-a..b", "-1.2.3"})
        EXPECT_FALSE(parse_semver(text).has_value()) << text;
    auto full = parse_semver("10.20.30-rc.1+build.7");
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->to_string(), "10.20.30-rc.1+build.7");
}

}  // namespace
}  // namespace fw
