/*
 * Tests the desktop deep-link plugin in layers, from pure functions up to the running plugin. The
 * pure functions pick a start URL out of the program's arguments, read the configured schemes from
 * settings, and edit the text of a mimeapps list. The registration tests write a desktop entry
 * under XDG_DATA_HOME and set it as the default handler in mimeapps.list under XDG_CONFIG_HOME.
 * The fixture points both variables into a temporary folder. Some tests start the plugin through a
 * Builder or a HeadlessApp and call its page commands, or run desktop-file-validate and gio
 * against the written entry.
 */
#include "framework/plugins/deep_link.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/app/builder.hpp"
#include "framework/plugins/url_scheme_registration.hpp"
#include "tests/peers/captured_run.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/wait_until.hpp"
#include "tests/plugins/running_app.hpp"

namespace fw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ScopedEnv;

// The settings path is deep-link, then desktop, then schemes, an array of scheme names; the tests
// reuse this one-scheme form.
const json zorvanta_settings = {{"deep-link", {{"desktop", {{"schemes", {"zorvanta"}}}}}}};

// Reads the whole file as bytes, so line endings and a missing final newline are compared exactly.
std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct StartCase {
    std::vector<std::string> args;
    std::vector<std::string> expected;
};

// A URL is taken only when the arguments are exactly the program path plus one URL whose scheme is
// configured. A second URL, a flag before it, or no argument yields nothing. So do a scheme that
// merely starts with a configured one ("zorvantax"), a bare scheme name without a colon, and an
// unparsable host. An empty scheme list yields nothing as well.
TEST(DeepLinkStart, RecognisesExactlyOneArgumentThatIsAUrlOfAConfiguredScheme) {
    const std::vector<std::string> schemes = {"zorvanta"};
    const StartCase cases[] = {
        {{"/usr/bin/app", "zorvanta://reset-password?token=abc"}, {"zorvanta://reset-password?token=abc"}},
        // A scheme's letter case does not matter; the URL comes back serialised.
        {{"/usr/bin/app", "ZorVanta://reset-password/?token=a%20b"}, {"zorvanta://reset-password/?token=a%20b"}},
        {{"/usr/bin/app", "zorvanta:reset"}, {"zorvanta:reset"}},
        {{"/usr/bin/app", "https://example.com/"}, {}},
        {{"/usr/bin/app", "zorvantax://reset-password"}, {}},
        {{"/usr/bin/app", "not a url"}, {}},
        {{"/usr/bin/app", "zorvanta"}, {}},
        {{"/usr/bin/app", "zorvanta://bad host"}, {}},
        {{"/usr/bin/app", ""}, {}},
        {{"/usr/bin/app"}, {}},
        {{}, {}},
        {{"/usr/bin/app", "zorvanta://one", "zorvanta://two"}, {}},
        {{"/usr/bin/app", "--flag", "zorvanta://one"}, {}},
    };
    auto hrefs = [](const std::vector<Url>& urls) {
        std::vector<std::string> texts;
        for (const auto& url : urls)
            texts.push_back(url.href());
        return texts;
    };
    for (const auto& c : cases)
        EXPECT_EQ(hrefs(deep_link_start_urls(c.args, schemes)), c.expected) << ::testing::PrintToString(c.args);
    // With no configured schemes, even a well-formed link is not recognised.
    EXPECT_TRUE(deep_link_start_urls({"/usr/bin/app", "zorvanta://one"}, {}).empty());
}

struct SchemesCase {
    json settings;
    std::optional<std::vector<std::string>> expected;  // None: refused.
};

// Without a deep-link key the list is empty rather than refused. Names come back lowercased
// ("Zorvanta" to "zorvanta") and may hold letters, digits, "+", "-" and "." after a leading
// letter. A string instead of an array, a non-string item, a space, a semicolon or newline, a
// leading digit or an empty name refuses the whole settings. So does a deep-link object without
// desktop, or a desktop that is an array.
TEST(DeepLinkSettings, ReadsTheDesktopSchemesAndRefusesAnythingElse) {
    const SchemesCase cases[] = {
        {json::object(), std::vector<std::string>{}},
        {zorvanta_settings, std::vector<std::string>{"zorvanta"}},
        {{{"deep-link", {{"desktop", {{"schemes", {"Zorvanta", "my-app+v1.x"}}}}}}},
         std::vector<std::string>{"zorvanta", "my-app+v1.x"}},
        {{{"deep-link", {{"desktop", {{"schemes", "zorvanta"}}}}}}, std::nullopt},
        {{{"deep-link", {{"desktop", {{"schemes", {7}}}}}}}, std::nullopt},
        {{{"deep-link", {{"desktop", {{"schemes", {"zor vanta"}}}}}}}, std::nullopt},
        {{{"deep-link", {{"desktop", {{"schemes", {"zorvanta;\nExec=sh"}}}}}}}, std::nullopt},
        {{{"deep-link", {{"desktop", {{"schemes", {"1app"}}}}}}}, std::nullopt},
        {{{"deep-link", {{"desktop", {{"schemes", {""}}}}}}}, std::nullopt},
        {{{"deep-link", json::object()}}, std::nullopt},
        {{{"deep-link", {{"desktop", json::array()}}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = read_deep_link_schemes(c.settings);
        if (c.expected) {
            ASSERT_TRUE(read) << c.settings << ": " << read.error();
            EXPECT_EQ(*read, *c.expected) << c.settings;
        } else {
            EXPECT_FALSE(read) << c.settings;
        }
    }
}

struct MimeappsCase {
    const char* before;
    const char* after;
};

// When the section is absent, a new [Default Applications] section is appended after one blank
// line, and a missing final newline is supplied first. An existing entry for the same key in that
// section is replaced where it stands, with or without spaces around "=", and later duplicates are
// dropped. Entries for the same key in other sections are left alone. A new entry goes at the end
// of the section, before the blank line that precedes the next header. A key that only starts with
// the same text ("zorvanta-other") is a different key.
TEST(DefaultApplications, SetsTheSchemeHandlerAndKeepsEveryOtherLine) {
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"x-scheme-handler/zorvanta", "app-handler.desktop"}};
    const MimeappsCase cases[] = {
        {"", "[Default Applications]\nx-scheme-handler/zorvanta=app-handler.desktop\n"},
        {"[Added Associations]\ntext/plain=gedit.desktop;",
         "[Added Associations]\ntext/plain=gedit.desktop;\n\n"
         "[Default Applications]\nx-scheme-handler/zorvanta=app-handler.desktop\n"},
        {"# kept\n[Added Associations]\nx-scheme-handler/zorvanta=other.desktop;\n\n"
         "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/zorvanta = old.desktop\n"
         "x-scheme-handler/zorvanta=older.desktop\nimage/png=eog.desktop\n\n"
         "[Removed Associations]\nx-scheme-handler/zorvanta=foo.desktop\n",
         "# kept\n[Added Associations]\nx-scheme-handler/zorvanta=other.desktop;\n\n"
         "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/zorvanta=app-handler.desktop\n"
         "image/png=eog.desktop\n\n"
         "[Removed Associations]\nx-scheme-handler/zorvanta=foo.desktop\n"},
        {"[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\ntext/plain=a.desktop\n",
         "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/zorvanta=app-handler.desktop\n\n"
         "[Added Associations]\ntext/plain=a.desktop\n"},
        {"[Default Applications]\nx-scheme-handler/zorvanta-other=b.desktop\n",
         "[Default Applications]\nx-scheme-handler/zorvanta-other=b.desktop\n"
         "x-scheme-handler/zorvanta=app-handler.desktop\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(set_default_applications(c.before, entries), c.after) << c.before;
}

// The two environment values point into m_dir, which is declared first so that its folder exists
// before they are set. Every registration in these tests therefore lands in the temporary folder.
class SchemeRegistrationTest : public ::testing::Test {
protected:
    SchemeRegistrationTest()
        : m_data("XDG_DATA_HOME", (m_dir.path() / "data").string()),
          m_config("XDG_CONFIG_HOME", (m_dir.path() / "config").string()) {}

    // The entry's file name is the application id followed by "-handler.desktop", under the
    // applications folder of the data home.
    fs::path desktop_file() const { return m_dir.path() / "data/applications/com.example.plugins-handler.desktop"; }
    fs::path mimeapps() const { return m_dir.path() / "config/mimeapps.list"; }

    zelv::peers::TempDir m_dir;
    ScopedEnv m_data;
    ScopedEnv m_config;
};

// The list already names a stale handler for the scheme, which registration must replace while
// keeping the other line. The plugin's settings configure the scheme, so register_url_scheme
// accepts it.
TEST_F(SchemeRegistrationTest, WritesTheDesktopEntryAndTheDefaultHandler) {
    fs::create_directories(mimeapps().parent_path());
    std::ofstream(mimeapps()) << "[Default Applications]\ntext/html=firefox.desktop\n"
                                 "x-scheme-handler/zorvanta=stale.desktop\n";
    Builder builder;
    builder.window_backend(make_headless_backend()).plugin(make_deep_link_plugin());
    auto app = std::move(builder).build(testing::plugin_test_context(zorvanta_settings));
    ASSERT_TRUE(app) << app.error();

    EXPECT_FALSE(url_scheme_handler_registered("com.example.plugins", "zorvanta"));
    auto registered = register_url_scheme(app->handle(), "zorvanta");
    ASSERT_TRUE(registered) << registered.error();

    // Exec is the running test binary's own path, read from /proc/self/exe, followed by %u, the
    // field code for a single URL. Name is the application's name from the test context.
    EXPECT_EQ(read_file(desktop_file()), "[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Plugin Test\n"
                                         "Exec=" + fs::read_symlink("/proc/self/exe").string() + " %u\n"
                                         "Terminal=false\n"
                                         "NoDisplay=true\n"
                                         "MimeType=x-scheme-handler/zorvanta;\n");
    EXPECT_EQ(read_file(mimeapps()), "[Default Applications]\ntext/html=firefox.desktop\n"
                                     "x-scheme-handler/zorvanta=com.example.plugins-handler.desktop\n");
    // url_scheme_handler_registered is true only for the scheme whose default now names this
    // entry.
    EXPECT_TRUE(url_scheme_handler_registered("com.example.plugins", "zorvanta"));
    EXPECT_FALSE(url_scheme_handler_registered("com.example.plugins", "other"));

    // Registering again at the next start changes nothing.
    ASSERT_TRUE(register_url_scheme(app->handle(), "zorvanta"));
    EXPECT_EQ(read_file(mimeapps()), "[Default Applications]\ntext/html=firefox.desktop\n"
                                     "x-scheme-handler/zorvanta=com.example.plugins-handler.desktop\n");
}

// Gives the application id, the display name, the program to start and the schemes its entry
// declares, without building an app.
UrlSchemeHandler zorvanta_handler() {
    return {"com.example.plugins", "Plugin Test", "/opt/zorvanta/app", {"zorvanta"}};
}

// Something at mimeapps.list that cannot be read (here a directory, since root reads
// any file whatever its mode) is the user's: nothing is written, and the reason shows.
TEST_F(SchemeRegistrationTest, AnUnreadableListIsLeftAsItIs) {
    // A folder with a child stands at the list's path, so the read fails even as root. That read
    // happens before the desktop entry is written, which is why no entry exists afterwards.
    fs::create_directories(mimeapps() / "kept");
    ::testing::internal::CaptureStderr();
    auto registered = register_url_scheme_handler(zorvanta_handler(), "zorvanta");
    const std::string cause = "cannot read " + mimeapps().string() + ": Is a directory (os error 21)";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[fw] URL scheme registration skipped, to keep the default applications: " + cause + "\n");
    ASSERT_FALSE(registered);
    // The error returned and the one logged to stderr name the same cause.
    EXPECT_EQ(registered.error(), cause);
    EXPECT_TRUE(fs::is_directory(mimeapps() / "kept"));
    EXPECT_FALSE(fs::exists(desktop_file()));
}

// A list kept elsewhere behind a link (a dotfiles folder) is updated where it lives.
TEST_F(SchemeRegistrationTest, AListBehindALinkIsUpdatedInItsTarget) {
    // The link is relative to the config folder, and it must remain a link with the same text
    // after the update; only the target's content changes.
    const auto target = m_dir.path() / "dotfiles/mimeapps.list";
    fs::create_directories(target.parent_path());
    fs::create_directories(mimeapps().parent_path());
    std::ofstream(target) << "[Default Applications]\ntext/html=firefox.desktop\n";
    fs::create_symlink("../dotfiles/mimeapps.list", mimeapps());
    ASSERT_TRUE(register_url_scheme_handler(zorvanta_handler(), "zorvanta"));
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(mimeapps())));
    EXPECT_EQ(fs::read_symlink(mimeapps()), "../dotfiles/mimeapps.list");
    EXPECT_EQ(read_file(target), "[Default Applications]\ntext/html=firefox.desktop\n"
                                 "x-scheme-handler/zorvanta=com.example.plugins-handler.desktop\n");
    // Written beside the target and renamed: no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

// The scheme asked for, in any letter case, becomes the default; the desktop entry
// handles every configured one; a scheme not configured is refused.
TEST_F(SchemeRegistrationTest, RegistersTheSchemeItIsGiven) {
    // Two schemes are configured, and the desktop entry's MimeType lists both in their configured
    // order. Only the scheme passed in, lowercased from "Other", is written into mimeapps.list.
    Builder builder;
    builder.window_backend(make_headless_backend()).plugin(make_deep_link_plugin());
    auto app = std::move(builder).build(
        testing::plugin_test_context({{"deep-link", {{"desktop", {{"schemes", {"zorvanta", "other"}}}}}}}));
    ASSERT_TRUE(app) << app.error();
    ASSERT_TRUE(register_url_scheme(app->handle(), "Other"));
    EXPECT_EQ(read_file(mimeapps()), "[Default Applications]\n"
                                     "x-scheme-handler/other=com.example.plugins-handler.desktop\n");
    EXPECT_NE(read_file(desktop_file()).find("MimeType=x-scheme-handler/zorvanta;x-scheme-handler/other;\n"),
              std::string::npos);
    // A scheme outside the settings is refused by name and writes nothing for it.
    auto refused = register_url_scheme(app->handle(), "mailto");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the URL scheme `mailto` is not configured");
}

// Desktop files' own checker finds nothing to fault in the entry.
void expect_valid_desktop_entry(const fs::path& file) {
    // Any output counts as a failure, not only a non-zero exit, so warnings from the validator
    // fail the test too.
    const auto checked = zelv::peers::run_captured({"desktop-file-validate", file.string()});
    EXPECT_EQ(checked.exit_code, 0) << file << ": " << checked.out << checked.err;
    EXPECT_EQ(checked.out + checked.err, "") << file;
}

struct ExecCase {
    std::string program;
    std::string exec;  // The Exec line's value as it stands in the file.
};

// The program's path stands bare, where xdg-open's generic mode can read it, unless
// it holds a character that only quotes may hold.
TEST_F(SchemeRegistrationTest, QuotesTheProgramPathOnlyWhereItMust) {
    // A path with only letters, non-ASCII text, "+", "=", ",", "@" or "/" stays bare, and "%" is
    // always doubled because Exec treats it as a field-code prefix. A space, tab or newline forces
    // quoting. Inside the quotes, "$", a double quote, a backtick and a backslash each get a
    // backslash. The desktop file's string escaping then doubles every backslash, so "$" is stored
    // as \\$ and a backslash as four.
    std::vector<ExecCase> cases = {
        {"/usr/bin/zorvanta-online", "/usr/bin/zorvanta-online %u"},
        {"/home/ayşe/.local/opt/zorvanta-online+1.2=x,y@z/bin/zorvanta-online",
         "/home/ayşe/.local/opt/zorvanta-online+1.2=x,y@z/bin/zorvanta-online %u"},
        {"/opt/100%/app", "/opt/100%%/app %u"},
        {"/opt/my app/zorvanta-online", "\"/opt/my app/zorvanta-online\" %u"},
        {R"(/opt/my app/$HOME"x`y%z\w)", R"("/opt/my app/\\$HOME\\"x\\`y%%z\\\\w" %u)"},
        {"/opt/a\tb\nc", "\"/opt/a\\tb\\nc\" %u"},
    };
    // Each of these characters forces quoting but is written unescaped inside the quotes.
    for (char reserved : std::string_view("'><~|&;*?#()"))
        cases.push_back({fmt::format("/opt/a{}b/app", reserved), fmt::format("\"/opt/a{}b/app\" %u", reserved)});
    for (const auto& c : cases) {
        // The name with a newline must be stored as the two-character escape \n so that the entry
        // stays on one line.
        UrlSchemeHandler handler{"com.example.plugins", "Two\nLines", c.program, {"a", "b"}};
        ASSERT_TRUE(register_url_scheme_handler(handler, "a")) << c.program;
        auto text = read_file(desktop_file());
        EXPECT_NE(text.find("\nExec=" + c.exec + "\n"), std::string::npos) << c.program << "\n" << text;
        EXPECT_NE(text.find("Name=Two\\nLines\n"), std::string::npos) << text;
        EXPECT_NE(text.find("MimeType=x-scheme-handler/a;x-scheme-handler/b;\n"), std::string::npos) << text;
        expect_valid_desktop_entry(desktop_file());
    }

    // A relative program path is refused, since Exec would resolve it against an unknown folder.
    UrlSchemeHandler relative{"com.example.plugins", "App", "relative/app", {"a"}};
    EXPECT_FALSE(register_url_scheme_handler(relative, "a"));
}

// GLib, which reads the quoting whole (`gio open`, and the desktops built on it),
// starts the program at every path with the link as its one argument. (A path with a
// "%" it cannot start: it looks for the program before it undoes the doubling.)
TEST_F(SchemeRegistrationTest, GioStartsTheProgramWhereverItLies) {
    const auto opened = m_dir.path() / "opened";
    const ScopedEnv opened_env("ZELV_OPENED_ARGS", opened.string());
    const std::string link = "zorvanta://reset-password?token=a+b%21";
    // The third folder name holds every character that needs a backslash inside quotes, plus a
    // single quote.
    for (const char* folder : {"plain", "my app", R"(a$b"c`d\e'f)"}) {
        const auto program = m_dir.path() / "programs" / folder / "opener";
        fs::create_directories(program.parent_path());
        // The script writes its arguments, each in brackets, to a ".new" file and renames it. The
        // result file therefore exists only once it is complete, which is what the wait below
        // relies on.
        zelv::peers::write_file_text(program,
                                     "#!/bin/sh\nprintf '[%s]' \"$@\" > \"$ZELV_OPENED_ARGS.new\"\n"
                                     "mv \"$ZELV_OPENED_ARGS.new\" \"$ZELV_OPENED_ARGS\"\n");
        // Makes the script executable for its owner, the user running the test.
        fs::permissions(program, fs::perms::owner_all);
        // Removing the previous round's result keeps a stale file from satisfying this round's
        // wait.
        fs::remove(opened);
        ASSERT_TRUE(
            register_url_scheme_handler({"com.example.plugins", "Plugin Test", program, {"zorvanta"}}, "zorvanta"));
        expect_valid_desktop_entry(desktop_file());

        const auto gio = zelv::peers::run_captured({"gio", "open", link});
        EXPECT_EQ(gio.exit_code, 0) << folder << ": " << gio.out << gio.err;
        // gio does not wait for the program it starts; the bound only guards against a hang.
        EXPECT_TRUE(zelv::peers::wait_until(std::chrono::seconds(60), [&] { return fs::exists(opened); })) << folder;
        // The "+" and "%21" in the link arrive untouched, as one argument.
        EXPECT_EQ(read_file(opened), "[" + link + "]") << folder;
    }
}

// The commands are get_current, is_registered, register and unregister. Registering flips
// is_registered for that scheme. Unregistering is refused, and an unknown command name is refused
// with the router's text.
TEST_F(SchemeRegistrationTest, PageCommandsAnswer) {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(make_deep_link_plugin());
    zelv::peers::HeadlessApp app(testing::with_plugins(std::move(plugins)), testing::plugin_test_context(zorvanta_settings));
    app.start();

    // This test program was not started with a link.
    EXPECT_EQ(app.call("plugin:deep-link|get_current"), testing::answered(nullptr));
    auto current = deep_link_current_urls(app.handle());
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->empty());

    EXPECT_EQ(app.call("plugin:deep-link|is_registered", {{"protocol", "zorvanta"}}), testing::answered(false));
    EXPECT_EQ(app.call("plugin:deep-link|register", {{"protocol", "zorvanta"}}), testing::answered(nullptr));
    EXPECT_EQ(app.call("plugin:deep-link|is_registered", {{"protocol", "zorvanta"}}), testing::answered(true));
    EXPECT_EQ(app.call("plugin:deep-link|register", {{"protocol", "other"}}),
              testing::refused("the URL scheme `other` is not configured"));
    EXPECT_FALSE(app.call("plugin:deep-link|unregister", {{"protocol", "zorvanta"}}).ok);
    EXPECT_EQ(app.call("plugin:deep-link|nothing"), testing::refused("Command plugin:deep-link|nothing not found"));
}

// Without the deep-link plugin both calls fail instead of returning empty results.
TEST(DeepLink, CurrentUrlsNeedThePlugin) {
    Builder builder;
    builder.window_backend(make_headless_backend());
    auto app = std::move(builder).build(testing::plugin_test_context());
    ASSERT_TRUE(app);
    EXPECT_FALSE(deep_link_current_urls(app->handle()));
    EXPECT_FALSE(register_url_scheme(app->handle(), "zorvanta"));
}

}  // namespace
}  // namespace fw
