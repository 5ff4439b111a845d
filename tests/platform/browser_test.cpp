// Opening the consent page: xdg-open of the test's own on PATH.

#include "src/platform/browser.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/peers/file_content.hpp"
#include "tests/peers/scoped_env.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/wait_until.hpp"

namespace zelv::platform {
namespace {

// Writes a shell script named xdg-open into `bin` and makes it executable for its owner, so a PATH
// that starts with `bin` makes open_in_browser run it.
void write_opener(const std::filesystem::path& bin, const std::string& body) {
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\n" << body;
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
}

TEST(OpenInBrowser, PassesTheUrlAsOneArgumentAndIgnoresTheExitStatus) {
    peers::TempDir dir;
    // The fake records its argument count and first argument. The URL's &, spaces, ; and $(...)
    // would split or run if they passed through a shell, so "1|" plus the exact URL shows one
    // intact argument. Exit 3 shows that a failing status is not reported.
    write_opener(dir / "bin", "printf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/../seen\"\nexit 3\n");
    peers::ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    const std::string url = "https://127.0.0.1:1/o/oauth2/v2/auth?a=1&b=two words;$(true)";
    ASSERT_TRUE(open_in_browser(url));
    EXPECT_EQ(peers::file_content(dir / "seen"), "1|" + url);
}

TEST(OpenInBrowser, DoesNotWaitForAnOpenerThatKeepsRunning) {
    peers::TempDir dir;
    // Like xdg-open running a browser in the foreground: it ends only when released.
    write_opener(dir / "bin", "cd \"$(dirname \"$0\")/..\"; touch started\n"
                              "while [ ! -e release ]; do sleep 0.05; done\ntouch ended\n");
    peers::ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
    // The test expects "started" to exist already and "ended" not yet, so open_in_browser must
    // return while the opener is still running.
    ASSERT_TRUE(open_in_browser("https://127.0.0.1:1/"));
    EXPECT_TRUE(std::filesystem::exists(dir / "started"));
    EXPECT_FALSE(std::filesystem::exists(dir / "ended"));
    std::ofstream(dir / "release") << "";
    EXPECT_TRUE(peers::wait_until(std::chrono::seconds(10), [&] { return std::filesystem::exists(dir / "ended"); }));
}

TEST(OpenInBrowser, FailsWhenTheOpenerCannotStart) {
    peers::TempDir dir;
    // PATH holds only an empty folder, so no xdg-open can be found and the start itself fails.
    peers::ScopedEnv path("PATH", dir.path().string());
    auto opened = open_in_browser("https://127.0.0.1:1/");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().starts_with("Tarayıcı açılamadı: ")) << opened.error();
    EXPECT_NE(opened.error().find("(os error 2)"), std::string::npos) << opened.error();
}

}  // namespace
}  // namespace zelv::platform
