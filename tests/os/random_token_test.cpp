#include "framework/os/random_token.hpp"

#include <algorithm>
#include <regex>
#include <set>
#include <vector>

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

// The secrets' and the tokens' one source. More than the 256 bytes that getrandom gives
// whole at a time comes in parts, all of it filled.
TEST(RandomBytes, FillsTheWholeBufferWithNewBytesEachTime) {
    for (const std::size_t size : {1u, 16u, 256u, 257u, 65536u}) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> first(size, 0);
        std::vector<std::uint8_t> second(size, 0);
        ASSERT_TRUE(random_bytes(first));
        ASSERT_TRUE(random_bytes(second));
        if (size >= 16) {
            EXPECT_NE(first, second);
            // A part left unfilled would stay zero: no 16 zero bytes in a row at the end.
            EXPECT_FALSE(std::all_of(first.end() - 16, first.end(), [](std::uint8_t byte) { return byte == 0; }));
        }
    }
    EXPECT_TRUE(random_bytes({}));
}

}  // namespace
}  // namespace fw
