/*
 * Exercises the log-file helpers against a temporary data home: where the logs folder and files
 * lie, the modes they get, the line format written, and how each failure is reported. The fixture
 * points XDG_DATA_HOME at a fresh temporary folder before the app is built, so each test starts
 * without a logs folder. Every helper takes the app's handle and returns a result whose error text
 * the tests compare verbatim. Errors from resolving the data folder or creating the logs folder
 * come back unchanged from all four helpers.
 */
#include "src/app_data/log_files.hpp"

#include <cerrno>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "framework/os/os_error.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/small_file_system.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// Reads the whole file as raw bytes, and binary mode keeps the newlines as written.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class LogFiles : public ::testing::Test {
protected:
    peers::TempDir data_home;
    // Members are built in declaration order. This one comes after data_home so that its path
    // exists, and before app so that the variable is already set when the app is built.
    shell_test::ScopedEnv xdg_data_home{"XDG_DATA_HOME", data_home.path().string()};
    fw::App app = shell_test::built_app();
    // The expected location is the data home, then the test app's identifier, then logs.
    std::filesystem::path logs = data_home / shell_test::test_identifier / "logs";
};

TEST_F(LogFiles, PathsLieInTheLogsDirectoryWhichIsCreated) {
    auto dir = log_dir(app.handle());
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, logs);
    EXPECT_TRUE(std::filesystem::is_directory(logs));
    EXPECT_EQ(api_log_path(app.handle()).value(), logs / "api.log");
    EXPECT_EQ(postgres_log_path(app.handle()).value(), logs / "postgres.log");
    // The logs hold the services' errors: the folders made for them are the owner's alone.
    EXPECT_EQ(peers::file_mode(logs), 0700u);
    // The parent is the app's own data folder, and it gets the same owner-only mode.
    EXPECT_EQ(peers::file_mode(logs.parent_path()), 0700u);
    ASSERT_TRUE(open_api_log(app.handle()));
    EXPECT_EQ(peers::file_mode(logs / "api.log"), 0600u);
}

struct LineCase {
    system_clock::time_point now;
    const char* message;
    const char* line;
};

TEST_F(LogFiles, LinesCarryTheSecondsAndAppendToWhatIsThere) {
    // A time before the epoch is written as second 0. A message's own newlines are kept and one
    // more is appended. An empty message still yields a prefixed line.
    const LineCase cases[] = {
        {system_clock::time_point(seconds(1700000000)), "=== Zorvanta startup ===",
         "[1700000000] [zelv-desktop] === Zorvanta startup ===\n"},
        {system_clock::time_point(seconds(-86400)), "before 1970", "[0] [zelv-desktop] before 1970\n"},
        {system_clock::time_point(seconds(5)), "first\nsecond\n", "[5] [zelv-desktop] first\nsecond\n\n"},
        {system_clock::time_point(seconds(7)), "", "[7] [zelv-desktop] \n"},
    };
    std::string expected;
    for (const auto& c : cases) {
        // Each case opens the file anew: the earlier lines stay.
        auto log = open_api_log(app.handle());
        ASSERT_TRUE(log) << log.error();
        // The clock is passed in as a callable, so each line gets a fixed second.
        write_log_line(*log, c.message, [&c] { return c.now; });
        expected += c.line;
    }
    EXPECT_EQ(file_text(logs / "api.log"), expected);
}

// A line that meets a full logs folder is left out whole; once there is room again, the
// next line is a line of its own.
TEST_F(LogFiles, ALineThatMeetsAFullDiskIsLeftOutWhole) {
    ASSERT_TRUE(log_dir(app.handle()));
    // A file system limited to 8192 bytes over the logs folder. Where one cannot be set up, the
    // test is skipped rather than failed.
    peers::SmallFileSystem disk(logs, 8192);
    if (disk.refusal())
        GTEST_SKIP() << *disk.refusal();
    auto log = open_api_log(app.handle());
    ASSERT_TRUE(log) << log.error();
    // at(n) builds a clock that always answers second n.
    const auto at = [](long long second) { return [second] { return system_clock::time_point(seconds(second)); }; };

    write_log_line(*log, "before", at(1));
    disk.fill();
    // Longer than what is left of the file's page: the write stops at the page's edge.
    write_log_line(*log, std::string(5000, 'x'), at(2));
    disk.make_room();
    write_log_line(*log, "after", at(3));

    // Neither the 'x's nor a second-2 prefix may appear, because the interrupted line leaves no
    // partial bytes behind.
    EXPECT_EQ(file_text(logs / "api.log").substr(0, 200), "[1] [zelv-desktop] before\n[3] [zelv-desktop] after\n");
}

TEST_F(LogFiles, LogsPathThatIsAPlainFileIsReported) {
    std::filesystem::create_directories(logs.parent_path());
    // A plain file standing where the logs folder belongs makes creating the folder fail with
    // ENOTDIR.
    std::ofstream(logs) << "not a directory";
    auto dir = log_dir(app.handle());
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error(), "cannot create logs dir " + logs.string() + ": " + fw::os_error_text(ENOTDIR));
    EXPECT_EQ(api_log_path(app.handle()).error(), dir.error());
    EXPECT_EQ(postgres_log_path(app.handle()).error(), dir.error());
    EXPECT_EQ(open_api_log(app.handle()).error(), dir.error());
}

TEST_F(LogFiles, ApiLogThatIsADirectoryCannotBeOpened) {
    std::filesystem::create_directories(logs / "api.log");
    auto log = open_api_log(app.handle());
    ASSERT_FALSE(log);
    EXPECT_EQ(log.error(), "cannot open api log " + (logs / "api.log").string() + ": " + fw::os_error_text(EISDIR));
}

TEST(LogFilesUnresolved, EveryOperationReportsTheResolver) {
    shell_test::ScopedEnv no_data_home("XDG_DATA_HOME", std::nullopt);
    shell_test::ScopedEnv no_home("HOME", std::nullopt);
    fw::App app = shell_test::built_app();
    const std::string expected = "cannot resolve app_data_dir: the home folder is unknown: HOME is not set";
    EXPECT_EQ(log_dir(app.handle()).error(), expected);
    EXPECT_EQ(api_log_path(app.handle()).error(), expected);
    EXPECT_EQ(postgres_log_path(app.handle()).error(), expected);
    EXPECT_EQ(open_api_log(app.handle()).error(), expected);
}

}  // namespace
}  // namespace zelv
