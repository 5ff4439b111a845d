#include "src/backend/postgres/tool_runs.hpp"

#include <signal.h>

#include <gtest/gtest.h>

namespace zelv {
namespace {

struct StatusCase {
    fw::ExitStatus status;
    const char* text;
};

// A tool that a signal ended says so: "exit code: 9" would read as an exit of its own.
TEST(ExitStatusText, NamesAnExitCodeOrASignal) {
    const StatusCase cases[] = {
        {fw::ExitStatus::exited(0), "exit code: 0"},
        {fw::ExitStatus::exited(1), "exit code: 1"},
        {fw::ExitStatus::exited(255), "exit code: 255"},
        {fw::ExitStatus::exited(-1073741819), "exit code: 0xc0000005"},
        {fw::ExitStatus::killed(SIGKILL), "signal: 9"},
        {fw::ExitStatus::killed(SIGSEGV), "signal: 11"},
        {fw::ExitStatus::killed(SIGTERM), "signal: 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(exit_status_text(c.status), c.text);
    }
}

}  // namespace
}  // namespace zelv
