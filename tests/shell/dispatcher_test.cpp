#include "src/dispatcher.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "tests/peers/temp_dir.hpp"
#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

using nlohmann::json;

json printer_config() {
    return json::parse(R"({"id":"p1","name":"Kasa","connection":{"type":"tcp","ip":"127.0.0.1","port":9100},
        "paperPreset":"80mm","dotWidth":576,"autoCut":true,"isDefault":false,"createdAt":"2024-05-01T10:00:00.000Z"})");
}

json odd_dot_width_config() {
    auto config = printer_config();
    config["dotWidth"] = 580;
    return config;
}

std::string not_available(std::string_view command) {
    return std::string(command) + " is not available in this build yet";
}

class Dispatcher : public ::testing::Test {
protected:
    peers::TempDir data_home;
    shell_test::ScopedEnv xdg_data_home{"XDG_DATA_HOME", data_home.path().string()};
    shell_test::ScopedEnv mode{"ZELV_APP_MODE", "online"};
    std::filesystem::path app_data_dir = data_home / shell_test::test_identifier;
};

struct CallCase {
    const char* command;
    json args;
    bool ok;
    json value;
};

// Every name but quit_app and restart_after_app_update, which end or replace the
// process and have tests of their own.
TEST_F(Dispatcher, AnswersEachCommandOfTheTable) {
    shell_test::ShellApp shell;
    shell.start();
    const std::string logs = (app_data_dir / "logs").string();
    const CallCase cases[] = {
        {"get_log_dir", {}, true, logs},
        {"get_startup_state", {}, true, {{"status", "ready"}}},
        {"take_pending_reset_token", {}, true, nullptr},
        {"start_google_login", {}, false, not_available("start_google_login")},
        {"start_google_id_login", {}, false, not_available("start_google_id_login")},
        // The print commands answer from their bodies, without reaching a printer here.
        {"print_test_page", {{"config", odd_dot_width_config()}}, false,
         "Geçersiz dot width: 8'in katı ve sıfırdan büyük olmalı."},
        {"print_raw_escpos", {{"base64Escpos", ""}, {"config", printer_config()}}, false,
         "Gönderilecek ESC/POS baytı boş."},
        {"print_raw_escpos_mock", {{"base64Escpos", "G0A="}, {"writeFile", false}}, true, "G0A="},
        {"write_share_png", {{"base64Data", ""}, {"filename", "a.png"}}, false, not_available("write_share_png")},
        {"save_backup_file", {{"base64Data", ""}, {"suggestedName", "b.json"}}, false, not_available("save_backup_file")},
        {"save_dialog_file", {{"base64Data", ""}, {"suggestedName", "c.pdf"}}, false, not_available("save_dialog_file")},
        {"list_serial_ports", {}, false, not_available("list_serial_ports")},
        {"install_app_update", {}, false, not_available("install_app_update")},
        {"test_tcp_connection", {{"ip", "127.0.0.1"}, {"port", 9100}}, false, not_available("test_tcp_connection")},
        {"check_for_app_update", {}, false, not_available("check_for_app_update")},
        {"discover_usb_printers", {}, false, not_available("discover_usb_printers")},
        {"discover_ble_printers", {}, false, not_available("discover_ble_printers")},
        {"discover_system_printers", {}, false, not_available("discover_system_printers")},
        {"discover_network_printers", {{"subnet", "192.168.1"}, {"port", 9100}}, false,
         not_available("discover_network_printers")},
    };
    for (const auto& c : cases) {
        auto answer = shell.call(c.command, c.args.is_null() ? json::object() : c.args);
        EXPECT_EQ(answer.ok, c.ok) << c.command << ": " << answer.raw;
        EXPECT_EQ(answer.value, c.value) << c.command;
    }
    EXPECT_EQ(shell.call("get_db_connection_info").ok, true);
}

TEST_F(Dispatcher, ChecksArgumentsInTheirOrderBeforeAnyBody) {
    shell_test::ShellApp shell;
    shell.start();
    const CallCase cases[] = {
        {"Quit_app", {}, false, "Command Quit_app not found"},
        {"quit_app ", {}, false, "Command quit_app  not found"},
        {"get_log_di", {}, false, "Command get_log_di not found"},
        {"discover_network_printers_", {}, false, "Command discover_network_printers_ not found"},
        {"print_test_page", {}, false,
         "invalid args `config` for command `print_test_page`: command print_test_page missing required key config"},
        {"print_raw_escpos", {}, false,
         "invalid args `base64Escpos` for command `print_raw_escpos`: command print_raw_escpos missing required key "
         "base64Escpos"},
        {"print_raw_escpos", {{"base64Escpos", "G0A="}, {"config", {{"id", "p1"}}}}, false,
         "invalid args `config` for command `print_raw_escpos`: missing field `name`"},
        {"print_raw_escpos_mock", {{"base64Escpos", "G0A="}, {"writeFile", "yes"}}, false,
         "invalid args `writeFile` for command `print_raw_escpos_mock`: invalid type: string \"yes\", expected a "
         "boolean"},
        {"test_tcp_connection", {{"ip", "127.0.0.1"}}, false,
         "invalid args `port` for command `test_tcp_connection`: command test_tcp_connection missing required key port"},
        {"test_tcp_connection", {{"ip", "127.0.0.1"}, {"port", 65536}}, false,
         "invalid args `port` for command `test_tcp_connection`: invalid value: integer `65536`, expected u16"},
        {"discover_network_printers", {{"subnet", "10.0.0"}}, false, not_available("discover_network_printers")},
        {"discover_network_printers", {{"subnet", "10.0.0"}, {"port", nullptr}}, false,
         not_available("discover_network_printers")},
        {"discover_network_printers", {{"port", 9100}}, false,
         "invalid args `subnet` for command `discover_network_printers`: command discover_network_printers missing "
         "required key subnet"},
        {"write_share_png", {{"base64Data", 1}, {"filename", "a.png"}}, false,
         "invalid args `base64Data` for command `write_share_png`: invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        auto answer = shell.call(c.command, c.args.is_null() ? json::object() : c.args);
        EXPECT_EQ(answer.ok, c.ok) << c.command << ": " << answer.raw;
        EXPECT_EQ(answer.value, c.value) << c.command;
    }
}

TEST_F(Dispatcher, DbConnectionInfoHasFixedValuesInKeyOrder) {
    shell_test::ShellApp shell;
    shell.start();
    auto answer = shell.call("get_db_connection_info");
    ASSERT_TRUE(answer.ok) << answer.raw;
    const json expected = {
        {"host", "127.0.0.1"},
        {"port", 8893},
        {"user", "zelv"},
        {"database", "zelv"},
        {"config_file", (app_data_dir / "db.conf").string()},
        {"data_dir", (app_data_dir / "pgdata").string()},
        {"api_log", (app_data_dir / "logs" / "api.log").string()},
        {"postgres_log", (app_data_dir / "logs" / "postgres.log").string()},
    };
    EXPECT_EQ(answer.value, expected);
    EXPECT_NE(answer.raw.find(R"({"host":"127.0.0.1","port":8893,"user":"zelv","database":"zelv","config_file":)"),
              std::string::npos)
        << answer.raw;
    EXPECT_LT(answer.raw.find("\"data_dir\""), answer.raw.find("\"api_log\""));
    EXPECT_LT(answer.raw.find("\"api_log\""), answer.raw.find("\"postgres_log\""));
}

TEST_F(Dispatcher, DbConnectionInfoWithAnUnwritableDataDirectoryLeavesTheLogsEmpty) {
    // Below a plain file no directory can be made, not even by root.
    const auto plain_file = data_home / "plain-file";
    std::ofstream(plain_file) << "x";
    shell_test::ScopedEnv blocked_data_home("XDG_DATA_HOME", plain_file.string());
    shell_test::ShellApp shell;
    shell.start();
    auto answer = shell.call("get_db_connection_info");
    ASSERT_TRUE(answer.ok) << answer.raw;
    const auto blocked_dir = plain_file / shell_test::test_identifier;
    EXPECT_EQ(answer.value["config_file"], (blocked_dir / "db.conf").string());
    EXPECT_EQ(answer.value["data_dir"], (blocked_dir / "pgdata").string());
    EXPECT_EQ(answer.value["api_log"], "");
    EXPECT_EQ(answer.value["postgres_log"], "");
    auto log_dir = shell.call("get_log_dir");
    EXPECT_FALSE(log_dir.ok);
    EXPECT_TRUE(log_dir.value.get<std::string>().starts_with("cannot create logs dir " + (blocked_dir / "logs").string()))
        << log_dir.raw;
}

TEST_F(Dispatcher, UnresolvableDataDirectoryIsReported) {
    shell_test::ScopedEnv no_data_home("XDG_DATA_HOME", std::nullopt);
    shell_test::ScopedEnv no_home("HOME", std::nullopt);
    shell_test::ShellApp shell;
    shell.start();
    const std::string resolver = "the home folder is unknown: HOME is not set";
    auto info = shell.call("get_db_connection_info");
    EXPECT_FALSE(info.ok);
    EXPECT_EQ(info.value, "cannot resolve app_data_dir: " + resolver);
    auto log_dir = shell.call("get_log_dir");
    EXPECT_FALSE(log_dir.ok);
    EXPECT_EQ(log_dir.value, "cannot resolve app_data_dir: " + resolver);
}

TEST_F(Dispatcher, QuitAppAnswersNullAndEndsTheLoopWithCodeZeroAfterTheExitEvent) {
    shell_test::ShellApp shell;
    shell.start();
    const std::string call = R"({"id":1,"cmd":"quit_app","args":{}})";
    shell.backend().send_from_page("main", shell.backend().local_origin(), call);
    EXPECT_EQ(shell.join(), 0);
    const auto delivered = shell.backend().delivered("main");
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], R"({"id":1,"ok":true,"value":null})");
    const std::vector<std::size_t> events = shell.run_events();
    const std::size_t exit_index = fw::RunEvent(fw::run_event::Exit{}).index();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), exit_index);
}

}  // namespace
}  // namespace zelv
