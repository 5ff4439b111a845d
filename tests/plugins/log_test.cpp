/*
 * Tests the log plugin: the text of one line, the order in which a line reaches its targets, and
 * the file modes of the log file and its folders. They also cover setting the file aside at
 * max_log_file_bytes, dropping a line whole when the disk is full, and the page's log command.
 * Each plugin test points XDG_STATE_HOME at a fresh temporary folder, so
 * log_file_path("com.example.plugins") resolves inside it and no run sees another's files.
 */
#include "framework/plugins/log.hpp"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <unistd.h>

#include <gtest/gtest.h>

#include "framework/app/builder.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/replaced_descriptor.hpp"
#include "tests/peers/small_file_system.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/plugins/running_app.hpp"

namespace fw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ScopedEnv;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Builds an app on the headless backend with only the log plugin and the given targets. A build
// error is reported as a test failure before the value is taken.
App build_app(std::vector<LogTarget> targets) {
    Builder builder;
    builder.window_backend(make_headless_backend()).plugin(make_log_plugin(std::move(targets)));
    auto app = std::move(builder).build(testing::plugin_test_context());
    EXPECT_TRUE(app) << (app ? "" : app.error());
    return std::move(app).value();
}

TEST(LogLine, FormatsDateTimeLevelAndLocationInUtc) {
    // 2024-03-05 07:08:09 UTC.
    auto time = std::chrono::system_clock::from_time_t(1709622489);
    // Each level is written in capitals between brackets, and the time is taken in UTC, so the
    // expected text does not depend on the machine's time zone.
    const std::pair<LogLevel, const char*> cases[] = {
        {LogLevel::Trace, "[2024-03-05][07:08:09][TRACE][page.js] hello"},
        {LogLevel::Debug, "[2024-03-05][07:08:09][DEBUG][page.js] hello"},
        {LogLevel::Info, "[2024-03-05][07:08:09][INFO][page.js] hello"},
        {LogLevel::Warn, "[2024-03-05][07:08:09][WARN][page.js] hello"},
        {LogLevel::Error, "[2024-03-05][07:08:09][ERROR][page.js] hello"},
    };
    for (const auto& [level, expected] : cases)
        EXPECT_EQ(format_log_line(time, level, "page.js", "hello"), expected);
}

TEST(LogPlugin, WritesEachLineToStdoutThenTheLogFileThenThePage) {
    zelv::peers::TempDir dir;
    ScopedEnv state("XDG_STATE_HOME", dir.path().string());
    auto app = build_app({LogTarget::Stdout, LogTarget::LogDir, LogTarget::Webview});
    auto log_file = dir.path() / "com.example.plugins" / "logs" / "com.example.plugins.log";
    ASSERT_EQ(*log_file_path("com.example.plugins"), log_file);

    // The page target comes last: when its event arrives, the other two have the line.
    std::vector<json> events;
    // Both are filled inside the listener, so they show what stdout and the log file held at the
    // moment the page event arrived, not after log_line returned.
    std::string stdout_at_event;
    std::string file_at_event;
    auto stdout_file = dir.path() / "stdout";
    app.handle().listen("log://log", [&](const json& payload) {
        // stdout is buffered by the C library; flushing it here puts the line in the capture file
        // before it is read.
        std::fflush(stdout);
        events.push_back(payload);
        stdout_at_event = read_file(stdout_file);
        file_at_event = read_file(log_file);
    });
    {
        // O_TRUNC empties a capture file left by an earlier run, so only this test's output is
        // compared.
        fw::UniqueFd file(::open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        // log_line runs while stdout's descriptor points at the capture file, so the console
        // target writes into it.
        zelv::peers::ReplacedDescriptor captured(stdout, STDOUT_FILENO, file.get());
        log_line(app.handle(), LogLevel::Warn, "disk almost full");
    }

    ASSERT_EQ(events.size(), 1u);
    auto line = events[0]["message"].get<std::string>();
    // The page gets the level as a number: Warn is 4 here, and the page command test below shows 1
    // giving TRACE and 5 giving ERROR.
    EXPECT_EQ(events[0]["level"], 4);
    // Lines logged from native code through log_line carry the location "native".
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[WARN\]\[native\] disk almost full)")))
        << line;
    EXPECT_EQ(stdout_at_event, line + "\n");
    EXPECT_EQ(file_at_event, line + "\n");
    // What the page logs is nobody else's: the folders made for the file and the file
    // are the owner's alone.
    EXPECT_EQ(zelv::peers::file_mode(log_file), 0600u);
    EXPECT_EQ(zelv::peers::file_mode(log_file.parent_path()), 0700u);
    EXPECT_EQ(zelv::peers::file_mode(log_file.parent_path().parent_path()), 0700u);
}

// With only the page target, no log folder is created. A listener that logs from inside the event
// still gets both lines, in the order they were logged.
TEST(LogPlugin, OnlyTheGivenTargetsGetTheLineAndListenersMayLog) {
    zelv::peers::TempDir dir;
    ScopedEnv state("XDG_STATE_HOME", dir.path().string());
    auto app = build_app({LogTarget::Webview});
    std::vector<std::string> messages;
    // A listener that logs in turn, as it runs within the first line's write.
    app.handle().listen("log://log", [&](const json& payload) {
        messages.push_back(payload["message"]);
        // Logs only on the first event; logging on every event would never end.
        if (messages.size() == 1)
            log_line(app.handle(), LogLevel::Debug, "seen");
    });
    log_line(app.handle(), LogLevel::Info, "page only");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[0].ends_with("[INFO][native] page only"));
    EXPECT_TRUE(messages[1].ends_with("[DEBUG][native] seen"));
    // The file target was not chosen, so nothing at all is created under the state folder.
    EXPECT_FALSE(fs::exists(dir.path() / "com.example.plugins"));
}

// Fills an existing file to 200 bytes under the limit, then writes 100-byte lines. Two lines reach
// the limit exactly; the third would pass it, so the full file becomes ".old" and the line starts
// a new file.
TEST(LogPlugin, SetsTheFileAsideWhenAWriteWouldPassTheLimit) {
    zelv::peers::TempDir dir;
    ScopedEnv state("XDG_STATE_HOME", dir.path().string());
    auto log_file = *log_file_path("com.example.plugins");
    auto old_file = log_file.string() + ".old";
    fs::create_directories(log_file.parent_path());
    // A file left by an earlier run counts towards the limit.
    std::ofstream(log_file) << std::string(max_log_file_bytes - 200, 'x');
    auto app = build_app({LogTarget::LogDir});

    // "[YYYY-MM-DD][HH:MM:SS][INFO][native] " is 37 bytes: with 62 more and the line
    // end each line takes 100 bytes.
    const std::string message(62, 'm');
    log_line(app.handle(), LogLevel::Info, message);
    log_line(app.handle(), LogLevel::Info, message);
    EXPECT_EQ(fs::file_size(log_file), max_log_file_bytes);  // Reaching the limit is allowed.
    EXPECT_FALSE(fs::exists(old_file));

    log_line(app.handle(), LogLevel::Info, message);
    // The file that was set aside holds exactly max_log_file_bytes: 200 short of the limit plus
    // two 100-byte lines.
    EXPECT_EQ(fs::file_size(old_file), max_log_file_bytes);
    EXPECT_EQ(fs::file_size(log_file), 100u);
    // A new file made after a rotation keeps the owner-only mode.
    EXPECT_EQ(zelv::peers::file_mode(log_file), 0600u);

    // Only one earlier file is kept: the next rotation replaces it.
    for (int line = 0; line < 400; ++line)
        log_line(app.handle(), LogLevel::Info, message);
    // After the further lines, the current file again holds a single 100-byte line.
    EXPECT_EQ(fs::file_size(log_file), 100u);
    auto kept = read_file(old_file);
    EXPECT_EQ(kept.size(), max_log_file_bytes);
    // No 'x' left means the ".old" holding the earlier run's bytes was overwritten by a later
    // rotation.
    EXPECT_EQ(kept.find('x'), std::string::npos);
}

// A line that meets a full log folder is left out whole; once there is room again, the
// next line is a line of its own.
TEST(LogPlugin, ALineThatMeetsAFullDiskIsLeftOutWhole) {
    // SmallFileSystem gives the log folder 8192 bytes. The test is skipped, with the peer's
    // reason, when it cannot set one up.
    zelv::peers::TempDir dir;
    ScopedEnv state("XDG_STATE_HOME", dir.path().string());
    auto log_file = *log_file_path("com.example.plugins");
    fs::create_directories(log_file.parent_path());
    zelv::peers::SmallFileSystem disk(log_file.parent_path(), 8192);
    if (disk.refusal())
        GTEST_SKIP() << *disk.refusal();
    auto app = build_app({LogTarget::LogDir});

    log_line(app.handle(), LogLevel::Info, "before");
    disk.fill();
    // Longer than what is left of the file's page: the write stops at the page's edge.
    log_line(app.handle(), LogLevel::Info, std::string(5000, 'x'));
    disk.make_room();
    log_line(app.handle(), LogLevel::Info, "after");

    auto text = read_file(log_file);
    // Exactly two full lines must remain, "before" then "after", with no fragment of the x line
    // between them.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[[^\]]+\]\[[^\]]+\]\[INFO\]\[native\] before
\[[^\]]+\]\[[^\]]+\]\[INFO\]\[native\] after
)"))) << text.substr(0, 200);
}

// Levels 1 to 5 are accepted and map from TRACE to ERROR. "location" becomes the bracketed tag,
// and "webview" is used when it is missing. Extra fields such as file, line and keyValues do not
// make a call fail.
TEST(LogPlugin, PageCommandWritesItsLineOrRefusesBadArguments) {
    zelv::peers::TempDir dir;
    ScopedEnv state("XDG_STATE_HOME", dir.path().string());
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(make_log_plugin({LogTarget::LogDir}));
    zelv::peers::HeadlessApp app(testing::with_plugins(std::move(plugins)), testing::plugin_test_context());
    app.start();

    EXPECT_EQ(app.call("plugin:log|log", {{"level", 5}, {"message", "boom"}, {"location", "app.js:10"},
                                          {"file", "app.js"}, {"line", 10}, {"keyValues", json::object()}}),
              testing::answered(nullptr));
    EXPECT_EQ(app.call("plugin:log|log", {{"level", 1}, {"message", "no location"}}), testing::answered(nullptr));
    // A level out of range (0, 6), a level given as text, a missing level and a missing message
    // are each refused with an "invalid args `" error.
    const json bad_calls[] = {
        {{"level", 0}, {"message", "m"}},
        {{"level", 6}, {"message", "m"}},
        {{"level", "info"}, {"message", "m"}},
        {{"message", "m"}},
        {{"level", 3}},
    };
    for (const auto& args : bad_calls) {
        auto answer = app.call("plugin:log|log", args);
        EXPECT_FALSE(answer.ok) << args;
        EXPECT_TRUE(answer.value.get<std::string>().starts_with("invalid args `")) << answer.raw;
    }

    // Only the two accepted calls reach the file, in the order they were made.
    auto text = read_file(*log_file_path("com.example.plugins"));
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[[^\]]+\]\[[^\]]+\]\[ERROR\]\[app\.js:10\] boom
\[[^\]]+\]\[[^\]]+\]\[TRACE\]\[webview\] no location
)"))) << text;
}

}  // namespace
}  // namespace fw
