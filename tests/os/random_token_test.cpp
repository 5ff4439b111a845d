#include "framework/os/random_token.hpp"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace fw {
namespace {

// A window's token keeps frames from posting as its page: a fixed or short one would
// let them guess it.
TEST(RandomToken, IsThirtyTwoHexDigitsAndNewEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto token = random_token();
        ASSERT_TRUE(token) << token.error();
        EXPECT_TRUE(std::regex_match(*token, std::regex("[0-9a-f]{32}"))) << *token;
        seen.insert(*token);
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace fw
