/*
 * Tests open_link and the shell plugin. Only http, https, mailto and tel links are handed to the
 * opener program, and they are passed on in serialised form. An opener that fails or cannot be
 * started is reported, and the plugin's open command accepts no other program while all
 * program-running commands are refused. RecorderOpener is a small shell script in a temporary
 * folder that records what it was given.
 */
#include "framework/plugins/shell.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/peers/temp_dir.hpp"
#include "tests/plugins/running_app.hpp"

namespace fw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The one error text every refused link gets.
constexpr std::string_view only_links = "only http, https, mailto and tel links can be opened";

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A stand-in for xdg-open that writes its arguments, one a line, to `opened` beside it
// and ends with the given code.
class RecorderOpener {
public:
    // The script appends each argument on its own line to "opened" in its own folder, then exits
    // with exit_code. owner_all makes it executable.
    explicit RecorderOpener(int exit_code = 0) {
        std::ofstream(program()) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/opened\"\nexit "
                                 << exit_code << "\n";
        fs::permissions(program(), fs::perms::owner_all);
    }

    std::string program() const { return (m_dir.path() / "opener").string(); }
    // Gives "" until the script has run, as the file does not exist yet.
    std::string opened() const { return read_file(m_dir.path() / "opened"); }

private:
    zelv::peers::TempDir m_dir;
};

TEST(ShellOpen, RefusesEverythingButWebMailAndTelephoneLinks) {
    RecorderOpener opener;
    const char* refused[] = {
        "file:///etc/passwd", "FILE:///etc/passwd", "  file:///etc/passwd", "javascript:alert(1)",
        "data:text/html,<b>hi</b>", "ftp://example.com/", "zorvanta://reset-password", "/etc/passwd",
        "etc/passwd", "--help", "", "https://bad host/",
    };
    for (const char* link : refused) {
        auto opened = open_link(link, opener.program());
        ASSERT_FALSE(opened) << link;
        EXPECT_EQ(opened.error(), only_links) << link;
    }
    EXPECT_EQ(opener.opened(), "");
}

TEST(ShellOpen, HandsTheSerialisedLinkToTheOpener) {
    RecorderOpener opener;
    const char* links[] = {"https://example.com/a b?q=1", "HTTP://Example.COM", "mailto:someone@example.com",
                           "tel:+90-212-555-0000"};
    for (const char* link : links) {
        auto opened = open_link(link, opener.program());
        EXPECT_TRUE(opened) << link << ": " << (opened ? "" : opened.error());
    }
    // Serialising escapes the space as %20, lowercases scheme and host, and adds the root path's
    // "/".
    EXPECT_EQ(opener.opened(), "https://example.com/a%20b?q=1\nhttp://example.com/\nmailto:someone@example.com\n"
                               "tel:+90-212-555-0000\n");
}

TEST(ShellOpen, ReportsAnOpenerThatFailsOrIsMissing) {
    RecorderOpener failing(3);
    auto opened = open_link("https://example.com/", failing.program());
    ASSERT_FALSE(opened);
    // A non-zero exit is reported with the program's path and its exit status.
    EXPECT_EQ(opened.error(), failing.program() + " could not open the link (exit status 3)");

    zelv::peers::TempDir dir;
    auto missing = open_link("https://example.com/", (dir.path() / "no-such-opener").string());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("cannot start"), std::string::npos) << missing.error();
}

TEST(ShellPlugin, OpensLinksForThePageAndRunsNoPrograms) {
    RecorderOpener opener;
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(make_shell_plugin(opener.program()));
    zelv::peers::HeadlessApp app(testing::with_plugins(std::move(plugins)), testing::plugin_test_context());
    app.start();

    EXPECT_EQ(app.call("plugin:shell|open", {{"path", "https://example.com/docs"}}), testing::answered(nullptr));
    // A null "with" is treated as absent. A named program in "with" is refused.
    EXPECT_EQ(app.call("plugin:shell|open", {{"path", "https://example.com/x"}, {"with", nullptr}}),
              testing::answered(nullptr));
    EXPECT_EQ(app.call("plugin:shell|open", {{"path", "file:///etc/passwd"}}), testing::refused(only_links));
    EXPECT_EQ(app.call("plugin:shell|open", {{"path", "https://example.com/"}, {"with", "firefox"}}),
              testing::refused("links are opened with the desktop's own handler only"));
    // A call with no "path" is refused.
    EXPECT_FALSE(app.call("plugin:shell|open", json::object()).ok);
    // Each of these commands is refused with the same text, whatever program is named.
    for (const char* command : {"execute", "kill", "spawn", "stdin_write"})
        EXPECT_EQ(app.call(std::string("plugin:shell|") + command, {{"program", "sh"}}),
                  testing::refused("running programs is not allowed"))
            << command;
    // Only the two accepted calls reached the opener.
    EXPECT_EQ(opener.opened(), "https://example.com/docs\nhttps://example.com/x\n");
}

}  // namespace
}  // namespace fw
