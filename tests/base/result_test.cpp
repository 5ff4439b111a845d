#include "framework/base/result.hpp"

#include <gtest/gtest.h>

namespace fw {
namespace {

// Taking the side a Result does not hold stops the program, in this build too.
TEST(ResultDeathTest, TheWrongSideStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)Result<int>(fail("no number")).value(), "fw::Result: value\\(\\) of a failure");
    EXPECT_DEATH((void)Status(fail("refused")).value(), "fw::Result: value\\(\\) of a failure");
    EXPECT_DEATH((void)Result<int>(7).error(), "fw::Result: error\\(\\) of a value");
    EXPECT_DEATH((void)Status().error(), "fw::Result: error\\(\\) of a value");
}

TEST(Result, EachSideGivesWhatItHolds) {
    Result<int> number = 7;
    Result<int> failure = fail(std::string_view("no number"));
    EXPECT_EQ(number.value(), 7);
    EXPECT_EQ(failure.error(), "no number");
}

}  // namespace
}  // namespace fw
