// The real save dialog under Xvfb, used as a person would: xdotool types a path into
// GTK's file chooser and presses Enter.

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/peers/child_process.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/wait_until.hpp"
#include "tests/peers/xvfb.hpp"

namespace zelv::peers {
namespace {

TEST(SaveDialogE2E, SavesWhereThePersonTypedAndPressedEnter) {
    auto x = Xvfb::start();
    ASSERT_TRUE(x) << x.error();
    TempDir dir;
    auto environment = x->environment();
    environment["HOME"] = dir.path().string();
    environment["XDG_CONFIG_HOME"] = (dir / "config").string();
    environment["XDG_DATA_HOME"] = (dir / "data").string();
    // GTK's own code has no frame pointers: without full unwinding a leak report stops
    // at g_malloc, and the suppression of GTK's file chooser leak could not match it.
    if (const char* asan = std::getenv("ASAN_OPTIONS"))
        environment["ASAN_OPTIONS"] = std::string(asan) + ":fast_unwind_on_malloc=0";
    auto harness = ChildProcess::start({{ZELV_SAVE_DIALOG_HARNESS, "Ekstre-Ali-2025-01-31.pdf", "%PDF-1.7"},
                                        environment, (dir / "harness.out").string()});
    ASSERT_TRUE(harness) << harness.error();

    std::string window;
    ASSERT_TRUE(wait_until(std::chrono::seconds(60), [&] {
        window = x->xdotool({"search", "--onlyvisible", "--classname", "save_dialog_harness"});
        return !window.empty();
    })) << "the dialog did not appear: " << file_content(dir / "harness.out");
    window = window.substr(0, window.find('\n'));
    const auto target = dir / "kaydedilen.pdf";
    x->xdotool({"windowfocus", "--sync", window});
    x->xdotool({"key", "--clearmodifiers", "ctrl+a"});
    x->xdotool({"type", "--delay", "20", target.string()});
    x->xdotool({"key", "Return"});

    auto exit_code = harness->wait_for_exit(std::chrono::seconds(60));
    ASSERT_EQ(exit_code, 0) << file_content(dir / "harness.out");
    EXPECT_EQ(file_content(dir / "harness.out"), target.string() + "\n");
    EXPECT_EQ(file_content(target), "%PDF-1.7");
}

}  // namespace
}  // namespace zelv::peers
