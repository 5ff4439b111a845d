#include <gtest/gtest.h>

#include "tests/peers/captured_run.hpp"

namespace {

std::string harness() { return ZELV_BINARY_DIR "/tests/run/run_harness"; }

std::size_t line_count(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(RunFailures, AFailingContextBuilderPrintsOneLineAndExits101) {
    auto run = zelv::peers::run_captured({harness(), "fail"});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(line_count(run.err), 1u) << run.err;
    EXPECT_NE(run.err.find("the generated application context panicked during creation"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(RunFailures, NoRoomForTheContextThreadStops) {
    auto run = zelv::peers::run_captured({harness(), "stack"});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.err.rfind("unable to create thread with 8MiB stack: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("(os error "), std::string::npos) << run.err;
}

}  // namespace
