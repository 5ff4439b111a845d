/*
 * Runs the shell's setup step in a headless application for each app mode and records the
 * backend-ready and startup-error events it emits. The non-offline modes must be ready before
 * setup returns and leave no api.log. Offline modes report a PostgreSQL failure from another
 * thread, so those tests wait for the event, then check the startup state and the log header, and
 * check that a logs directory that cannot be made does not stop the start.
 */
#include "src/shell/setup.hpp"

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "src/backend/child_job.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/wait_until.hpp"
#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

using nlohmann::json;

// Collects events under a mutex, since listener callbacks may run on other threads. copy() returns
// a snapshot to compare.
struct SeenEvents {
    std::mutex mutex;
    std::vector<std::pair<std::string, json>> events;

    void listen(const fw::AppHandle& app, std::string event) {
        // The event name is captured by value because the parameter ends when listen returns.
        app.listen(event, [this, event](const json& payload) {
            std::lock_guard lock(mutex);
            events.emplace_back(event, payload);
        });
    }
    std::vector<std::pair<std::string, json>> copy() {
        std::lock_guard lock(mutex);
        return events;
    }
};

class Setup : public ::testing::Test {
protected:
    peers::TempDir data_home;
    shell_test::ScopedEnv xdg_data_home{"XDG_DATA_HOME", data_home.path().string()};
    // Where the offline start writes its log, under the per-app data directory.
    std::filesystem::path api_log = data_home / shell_test::test_identifier / "logs" / "api.log";
};

TEST_F(Setup, EveryModeButOfflineIsReadyWithinTheSetupStep) {
    // offline_prod is in this list, so that spelling does not take the offline path.
    for (const char* mode_text : {"online", "dev", "offline-dev", "lan-client", "offline_prod"}) {
        SCOPED_TRACE(mode_text);
        shell_test::ScopedEnv mode("ZELV_APP_MODE", mode_text);
        peers::HeadlessApp shell(shell_test::shell_builder(), shell_test::test_context());
        SeenEvents seen;
        // Listeners are attached before start so that events from the setup step are not missed.
        seen.listen(shell.handle(), "backend-ready");
        seen.listen(shell.handle(), "startup-error");
        shell.start();
        auto state = shell.call("get_startup_state");
        EXPECT_EQ(state.raw, R"({"id":1,"ok":true,"value":{"status":"ready"}})");
        const std::vector<std::pair<std::string, json>> expected{{"backend-ready", nullptr}};
        // By the time the call is answered there is exactly one backend-ready event with a null
        // payload and no startup-error.
        EXPECT_EQ(seen.copy(), expected);
        EXPECT_FALSE(std::filesystem::exists(api_log));
        // A ChildJobObject state is registered in every mode.
        EXPECT_TRUE(shell.handle().try_state<ChildJobObject>());
    }
}

TEST_F(Setup, OfflineWritesTheHeaderAndTheStartThreadReportsAPostgresFailure) {
    // The spaces and capitals still select the offline path, as the header written to api.log
    // below shows.
    shell_test::ScopedEnv mode("ZELV_APP_MODE", " Offline-Bundle ");
    // Settings that cannot be read end the PostgreSQL start before any program runs.
    shell_test::ScopedEnv url("DATABASE_URL", "mysql://u:p@h/db");
    peers::HeadlessApp shell(shell_test::shell_builder(), shell_test::test_context());
    SeenEvents seen;
    seen.listen(shell.handle(), "backend-ready");
    seen.listen(shell.handle(), "startup-error");
    shell.start();
    const std::string message = "DATABASE_URL parse error: DSN must start with postgresql:// or postgres://";
    const json error = {{"status", "error"}, {"stage", "postgresql"}, {"message", message}};
    // The error comes from the start thread, so the test polls for up to 30 seconds.
    ASSERT_TRUE(peers::wait_until(std::chrono::seconds(30), [&] { return !seen.copy().empty(); }));
    const std::vector<std::pair<std::string, json>> expected{{"startup-error", error}};
    EXPECT_EQ(seen.copy(), expected);
    auto state = shell.call("get_startup_state");
    EXPECT_EQ(state.raw, R"({"id":1,"ok":true,"value":{"status":"error","stage":"postgresql","message":")" + message +
                             R"("}})");
    // Every log line starts with a bracketed number and the program tag.
    const std::string stamp = "\\[[0-9]+\\] \\[zelv-desktop\\] ";
    // regex_replace escapes the regex metacharacters in the path, such as the identifier's dots,
    // so the path matches literally.
    const std::regex log(stamp + "=== Zorvanta startup ===\n" + stamp + "log file: " +
                         std::regex_replace(api_log.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\n" +
                         stamp +
                         "PostgreSQL start FAILED: DATABASE_URL parse error: DSN must start with postgresql:// or "
                         "postgres://\n" +
                         stamp + "Aborting sidecar launch due to PostgreSQL failure\\.\n");
    EXPECT_TRUE(std::regex_match(peers::file_content(api_log), log)) << peers::file_content(api_log);
    EXPECT_TRUE(shell.handle().try_state<ChildJobObject>());
}

TEST_F(Setup, OfflineWithoutALogDirectoryStillStarts) {
    shell_test::ScopedEnv mode("ZELV_APP_MODE", "offline");
    shell_test::ScopedEnv url("DATABASE_URL", "mysql://u:p@h/db");
    // Only the app directory is made. A plain file then takes the name of the logs directory.
    std::filesystem::create_directories(api_log.parent_path().parent_path());
    const std::string in_the_way = "a plain file where the logs directory belongs";
    std::ofstream(api_log.parent_path()) << in_the_way;
    peers::HeadlessApp shell(shell_test::shell_builder(), shell_test::test_context());
    SeenEvents seen;
    seen.listen(shell.handle(), "startup-error");
    shell.start();
    ASSERT_TRUE(peers::wait_until(std::chrono::seconds(30), [&] { return !seen.copy().empty(); }));
    // No header line went anywhere, and the start went on to the backend.
    EXPECT_EQ(seen.copy().front().second["stage"], "postgresql");
    // The file in the way is left untouched and no api.log appears, yet the startup error still
    // arrives.
    EXPECT_EQ(peers::file_content(api_log.parent_path()), in_the_way);
    EXPECT_FALSE(std::filesystem::exists(api_log));
}

}  // namespace
}  // namespace zelv
