#include "src/setup.hpp"

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

using nlohmann::json;

struct SeenEvents {
    std::mutex mutex;
    std::vector<std::pair<std::string, json>> events;

    void listen(const fw::AppHandle& app, std::string event) {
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
    std::filesystem::path api_log = data_home / shell_test::test_identifier / "logs" / "api.log";
};

TEST_F(Setup, EveryModeButOfflineIsReadyWithinTheSetupStep) {
    for (const char* mode_text : {"online", "dev", "offline-dev", "lan-client", "offline_prod"}) {
        SCOPED_TRACE(mode_text);
        shell_test::ScopedEnv mode("ZELV_APP_MODE", mode_text);
        peers::HeadlessApp shell(shell_test::shell_builder(), shell_test::test_context());
        SeenEvents seen;
        seen.listen(shell.handle(), "backend-ready");
        seen.listen(shell.handle(), "startup-error");
        shell.start();
        auto state = shell.call("get_startup_state");
        EXPECT_EQ(state.raw, R"({"id":1,"ok":true,"value":{"status":"ready"}})");
        const std::vector<std::pair<std::string, json>> expected{{"backend-ready", nullptr}};
        EXPECT_EQ(seen.copy(), expected);
        EXPECT_FALSE(std::filesystem::exists(api_log));
    }
}

TEST_F(Setup, OfflineWritesTheHeaderAndReportsTheMissingBackend) {
    shell_test::ScopedEnv mode("ZELV_APP_MODE", " Offline-Bundle ");
    peers::HeadlessApp shell(shell_test::shell_builder(), shell_test::test_context());
    SeenEvents seen;
    seen.listen(shell.handle(), "backend-ready");
    seen.listen(shell.handle(), "startup-error");
    shell.start();
    auto state = shell.call("get_startup_state");
    EXPECT_EQ(state.raw,
              R"({"id":1,"ok":true,"value":{"status":"error","stage":"sidecar","message":"the local backend is not built yet"}})");
    const json error = {{"status", "error"}, {"stage", "sidecar"}, {"message", "the local backend is not built yet"}};
    const std::vector<std::pair<std::string, json>> expected{{"startup-error", error}};
    EXPECT_EQ(seen.copy(), expected);
    const std::regex header("\\[[0-9]+\\] \\[zelv-desktop\\] === Zorvanta startup ===\n"
                            "\\[[0-9]+\\] \\[zelv-desktop\\] log file: " +
                            std::regex_replace(api_log.string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                            "\n");
    EXPECT_TRUE(std::regex_match(peers::file_content(api_log), header)) << peers::file_content(api_log);
}

TEST_F(Setup, OfflineWithoutALogDirectoryStillStarts) {
    shell_test::ScopedEnv mode("ZELV_APP_MODE", "offline");
    std::filesystem::create_directories(api_log.parent_path().parent_path());
    const std::string in_the_way = "a plain file where the logs directory belongs";
    std::ofstream(api_log.parent_path()) << in_the_way;
    peers::HeadlessApp shell(shell_test::shell_builder(), shell_test::test_context());
    shell.start();
    // No header line went anywhere, and the start went on to the backend.
    EXPECT_EQ(peers::file_content(api_log.parent_path()), in_the_way);
    EXPECT_FALSE(std::filesystem::exists(api_log));
    EXPECT_EQ(shell.call("get_startup_state").value["stage"], "sidecar");
}

}  // namespace
}  // namespace zelv
