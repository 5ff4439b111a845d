#include <gtest/gtest.h>

#include "tests/offline/offline_install.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/weston.hpp"
#include "tests/peers/xvfb.hpp"

namespace zelv::offline_test {
namespace {

namespace fs = std::filesystem;

// A display that goes away under a running offline program (a logout ends the display
// server without a signal to the user's programs) ends it as a close does: the service,
// then the server, stopped, and the log says why.
template <class DisplayServer>
void expect_an_end_that_leaves_nothing_running(DisplayServer& display) {
#if defined(__SANITIZE_THREAD__)
    // WebKitGTK's own locks are built on atomics and futexes that ThreadSanitizer cannot
    // see in a library not built for it, so the window's first threads already give
    // reports; the release and AddressSanitizer runs cover this.
    GTEST_SKIP() << "WebKitGTK is not built for ThreadSanitizer";
#endif
    OfflineInstall install;
    auto shell = install.start(display.environment(), ShellWindow::Yes);
    auto outcome = shell.wait_for_outcome();
    ASSERT_TRUE(outcome && outcome->first == "backend-ready") << shell.output();

    display.kill();
    const auto ended = shell.wait_for_end(120s);
    ASSERT_TRUE(ended) << shell.output();
    EXPECT_EQ(*ended, fw::ExitStatus::exited(1)) << shell.output();
    EXPECT_FALSE(port_accepts(8894));
    EXPECT_FALSE(port_accepts(8893));
    EXPECT_FALSE(fs::exists(install.data_dir() / "postmaster.pid"));
    EXPECT_FALSE(install.server_processes_left());
    const std::string log = peers::file_content(install.framework_log());
    EXPECT_NE(log.find("the display went away: the program ends"), std::string::npos) << log;
}

TEST(DisplayLoss, AnXServerThatEndsUnderTheProgramLeavesNothingRunning) {
    auto xvfb = peers::Xvfb::start();
    ASSERT_TRUE(xvfb) << xvfb.error();
    expect_an_end_that_leaves_nothing_running(*xvfb);
}

TEST(DisplayLoss, AWaylandCompositorThatEndsUnderTheProgramLeavesNothingRunning) {
    auto weston = peers::Weston::start();
    ASSERT_TRUE(weston) << weston.error();
    expect_an_end_that_leaves_nothing_running(*weston);
}

}  // namespace
}  // namespace zelv::offline_test
