/*
 * Drives the shell's command dispatcher through a headless application, sending calls as the page
 * of window `main` would and checking each answer's `ok` flag, value and raw JSON text. Before
 * each test the fixture points the XDG data and config homes, the app mode and the system bus at a
 * fresh temporary directory, so answers that name paths come from that directory and no machine
 * state leaks in. Table tests pair a command and its arguments with the expected answer. Other
 * tests send many calls without waiting and count the answers by id, and they check answer order
 * under hung connects, key order in the database info, failing directory resolution, the quit path
 * and an unwritable standard error.
 */
#include "src/shell/dispatcher.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/base64.hpp"
#include "framework/os/unique_fd.hpp"
#include "src/platform/resource_dir.hpp"

#include "tests/peers/file_content.hpp"
#include "tests/peers/replaced_descriptor.hpp"
#include "tests/peers/tcp_listeners.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

using nlohmann::json;

// A valid printer config for a TCP printer on loopback port 9100 with dot width 576, a multiple of
// 8. Tests copy it and change one field.
json printer_config() {
    return json::parse(R"({"id":"p1","name":"Kasa","connection":{"type":"tcp","ip":"127.0.0.1","port":9100},
        "paperPreset":"80mm","dotWidth":576,"autoCut":true,"isDefault":false,"createdAt":"2024-05-01T10:00:00.000Z"})");
}

// Dot width 580 is not a multiple of 8 (580 / 8 = 72.5), so print_test_page answers with its dot
// width error.
json odd_dot_width_config() {
    auto config = printer_config();
    config["dotWidth"] = 580;
    return config;
}


// The test context has no updater settings.
constexpr std::string_view updater_not_configured =
    "updater not configured: the updater has no settings: the plugin settings lack an `updater` object";

// Members are built in declaration order, so data_home's path exists before the environment
// members below read it.
class Dispatcher : public ::testing::Test {
protected:
    peers::TempDir data_home;
    shell_test::ScopedEnv xdg_data_home{"XDG_DATA_HOME", data_home.path().string()};
    // Online mode reaches ready within the setup step (see the Setup tests), so get_startup_state
    // answers ready without waiting on a database start.
    shell_test::ScopedEnv mode{"ZELV_APP_MODE", "online"};
    // No Google settings of the user's: the shipped ones are read.
    shell_test::ScopedEnv xdg_config_home{"XDG_CONFIG_HOME", (data_home / "config").string()};
    // No system bus, so no Bluetooth adapter, whatever the machine has.
    shell_test::ScopedEnv system_bus{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (data_home / "no-bus").string()};
    // The per-app data directory is XDG_DATA_HOME joined with the test identifier. The expected
    // log and database paths below are built from it.
    std::filesystem::path app_data_dir = data_home / shell_test::test_identifier;
};

// One row of a table test. A null `args` is sent as an empty object, and `value` is compared whole
// with the answer's value, which is the message text when `ok` is false.
struct CallCase {
    const char* command;
    json args;
    bool ok;
    json value;
};

// Every name but quit_app and restart_after_app_update, which end or replace the
// process and have tests of their own.
TEST_F(Dispatcher, AnswersEachCommandOfTheTable) {
    // Nothing listens on this port, so test_tcp_connection answers false and a scan on it finds
    // nothing.
    peers::ClosedPort closed;
    // A socket path that never exists. System printer discovery fails with an unreachable-server
    // message built from this very path.
    const std::string no_spooler = (data_home / "no-cups.sock").string();
    shell_test::ScopedEnv cups_server{"CUPS_SERVER", no_spooler};
    peers::HeadlessApp shell(shell_test::shell_builder(), shell_test::test_context());
    shell.start();
    const std::string logs = (app_data_dir / "logs").string();
    // The expected refusal embeds the path of the shipped settings file, so it is built at run
    // time from the resource directory.
    const std::string placeholder_settings =
        "Google oturum ayarlarında `client_id` henüz yer tutucu; kurulumun kayıtlı değerini girin (" +
        (platform::resolve_resource_dir().value() / "google_oauth.json").string() + ")";
    const CallCase cases[] = {
        {"get_log_dir", {}, true, logs},
        {"get_startup_state", {}, true, {{"status", "ready"}}},
        {"take_pending_reset_token", {}, true, nullptr},
        // The build tree's settings hold placeholders: the starts are refused.
        {"start_google_login", {}, false, placeholder_settings},
        {"start_google_id_login", {}, false, placeholder_settings},
        // The print commands answer from their bodies, without reaching a printer here.
        {"print_test_page", {{"config", odd_dot_width_config()}}, false,
         "Geçersiz dot width: 8'in katı ve sıfırdan büyük olmalı."},
        {"print_raw_escpos", {{"base64Escpos", ""}, {"config", printer_config()}}, false,
         "Gönderilecek ESC/POS baytı boş."},
        {"print_raw_escpos_mock", {{"base64Escpos", "G0A="}, {"writeFile", false}}, true, "G0A="},
        {"write_share_png", {{"base64Data", ""}, {"filename", "a/b.png"}}, false,
         R"(invalid file name "a/b.png": a plain file name without folders or drive is required)"},
        // The headless backend's save dialogs are cancelled.
        {"save_backup_file", {{"base64Data", ""}, {"suggestedName", "b.json"}}, false, "Kaydetme işlemi iptal edildi."},
        {"save_dialog_file", {{"base64Data", ""}, {"suggestedName", "c.pdf"}}, false, "Kaydetme işlemi iptal edildi."},
        {"install_app_update", {}, false, updater_not_configured},
        {"check_for_app_update", {}, false, updater_not_configured},
        {"test_tcp_connection", {{"ip", "127.0.0.1"}, {"port", closed.port()}}, true, false},
        {"discover_ble_printers", {}, false, "Bluetooth adaptörü bulunamadı."},
        {"discover_system_printers", {}, false,
         "EnumPrintersW başarısız: print server " + no_spooler +
             " unreachable: Host is down (server-error-service-unavailable)"},
        // Two parts are no /24 network: nothing is tried.
        {"discover_network_printers", {{"subnet", "127.0"}, {"port", closed.port()}}, true, json::array()},
    };
    for (const auto& c : cases) {
        // Rows without arguments hold null, so they are turned into an empty object and each
        // command always receives an args object.
        auto answer = shell.call(c.command, c.args.is_null() ? json::object() : c.args);
        EXPECT_EQ(answer.ok, c.ok) << c.command << ": " << answer.raw;
        EXPECT_EQ(answer.value, c.value) << c.command;
    }
    // Its values depend on the fixture's paths, so only success is checked here. The
    // DbConnectionInfo tests check the values.
    EXPECT_EQ(shell.call("get_db_connection_info").ok, true);
    // The machine's own devices, whatever they are: a list, not a failure.
    for (const char* listing : {"list_serial_ports", "discover_usb_printers"}) {
        auto answer = shell.call(listing);
        EXPECT_TRUE(answer.ok && answer.value.is_array()) << listing << ": " << answer.raw;
    }
}

// Command names must match exactly: a different case, a trailing space, a missing letter or an
// extra suffix each gives "not found". Arguments are checked before the command body runs.
TEST_F(Dispatcher, ChecksArgumentsInTheirOrderBeforeAnyBody) {
    peers::HeadlessApp shell(shell_test::shell_builder(), shell_test::test_context());
    shell.start();
    // When several keys are wrong, the first in the command's own order is reported. With both
    // keys missing, print_raw_escpos names base64Escpos rather than config, and
    // discover_network_printers with only a port names subnet. 65536 is one past the u16 maximum
    // of 65535, and an optional port may be absent or null.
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
        {"discover_network_printers", {{"subnet", "127.0"}}, true, json::array()},
        {"discover_network_printers", {{"subnet", "127.0"}, {"port", nullptr}}, true, json::array()},
        {"discover_network_printers", {{"subnet", "127.0"}, {"port", "9100"}}, false,
         "invalid args `port` for command `discover_network_printers`: invalid type: string \"9100\", expected u16"},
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

// A value nested `depth` arrays or objects deep.
json nested(int depth, bool objects) {
    // Built from the inside out. Depth 2 gives [[null]] with arrays and {"a":{"a":null}} with
    // objects, and depth 0 returns null itself.
    json value = nullptr;
    for (int level = 0; level < depth; ++level)
        value = objects ? json{{"a", std::move(value)}} : json::array({std::move(value)});
    return value;
}

// The shapes of the bridge fuzzer's kept corpus, given to every argument a command
// reads: wrong member types, arrays, nulls, deep nesting and huge texts.
std::vector<json> argument_shapes() {
    // There are 13 shapes. The long text is 1 << 18 = 262144 percent signs, and nesting comes at
    // depths 500 and 4096. The vector is rebuilt on each call, so every command gets its own
    // copies.
    return {nullptr,
            true,
            -1,
            1.5,
            "",
            std::string(1 << 18, '%'),
            json::array(),
            json::array({nullptr, 1, "x", json::object()}),
            json::object(),
            {{"a", {{"b", json::array({1, 2})}}}},
            nested(500, false),
            nested(500, true),
            nested(4096, false)};
}

// The shell's commands that leave the machine as they find it (no printing, dialog,
// browser, file, update or exit), with the arguments each reads.
struct ReadingCommand {
    const char* name;
    // The argument names the command reads. For commands that read none this is empty, and the
    // shape goes under an unread key instead.
    std::vector<const char*> keys;
};

// Every shape of arguments, to every command without an effect on the machine: each
// call is answered once, and the shell goes on.
TEST_F(Dispatcher, CommandsWithoutEffectsAnswerEveryShapeOfArgumentsOnce) {
    const std::string no_spooler = (data_home / "no-cups.sock").string();
    shell_test::ScopedEnv cups_server{"CUPS_SERVER", no_spooler};
    // Each command here gets one call with empty args and one call per shape.
    const ReadingCommand commands[] = {
        {"get_log_dir", {}},
        {"get_startup_state", {}},
        {"take_pending_reset_token", {}},
        {"get_db_connection_info", {}},
        {"list_serial_ports", {}},
        {"discover_usb_printers", {}},
        {"discover_system_printers", {}},
        {"discover_ble_printers", {}},
        {"print_raw_escpos_mock", {"base64Escpos", "writeFile"}},
        {"test_tcp_connection", {"ip", "port"}},
        {"discover_network_printers", {"subnet", "port"}},
    };
    // ShellApp is used because it can send calls without waiting for each answer.
    shell_test::ShellApp shell;
    shell.start();
    // Maps each call id to a label made of the command and the first 40 characters of its shape's
    // dump, so a missing or doubled answer names its call.
    std::map<int, std::string> sent;
    for (const auto& command : commands) {
        // 11 commands × (1 empty call + 13 shapes) = 154 calls in all, all sent before any answer
        // is awaited.
        sent[shell.send(command.name, json::object())] = std::string(command.name) + " {}";
        for (const auto& shape : argument_shapes()) {
            json args = json::object();
            for (const char* key : command.keys)
                args[key] = shape;
            if (command.keys.empty())
                args["unread"] = shape;
            sent[shell.send(command.name, args)] = std::string(command.name) + " " + shape.dump().substr(0, 40);
        }
    }
    // Nothing here emits an event: every message is an answer. The bound only guards
    // against a hang: under ThreadSanitizer the calls take over half a minute.
    EXPECT_EQ(shell.backend().wait_for_delivered("main", sent.size(), std::chrono::seconds(600)).size(), sent.size());
    std::map<int, int> answers;
    // answered_ids lists an id once per answer message, so a count above 1 shows a doubled answer.
    for (int id : shell.answered_ids())
        ++answers[id];
    for (const auto& [id, call] : sent)
        EXPECT_EQ(answers[id], 1) << call;
    // answers[id] in the loop above inserts a zero for any id that was never answered, so equal
    // sizes also rule out answers to ids that were never sent.
    EXPECT_EQ(answers.size(), sent.size());
    // A later call still being answered shows the shell survived every shape.
    EXPECT_EQ(shell.call("get_startup_state").value, (json{{"status", "ready"}}));
}

// The scan and the TCP test are sent first, yet the print, sent last, must be answered while both
// still wait. Slow connects must not hold up other commands.
TEST_F(Dispatcher, PrintingIsAnsweredWhileAScanAndATcpTestWaitOnConnectsThatHang) {
    // Hosts 1 to 15 of the scan and the tested address neither accept nor refuse.
    std::vector<std::unique_ptr<peers::FullBacklogListener>> hung_hosts;
    hung_hosts.push_back(std::make_unique<peers::FullBacklogListener>("127.0.0.1"));
    // Each of hosts .1 to .15 listens on the first listener's port, so a single scan port reaches
    // all fifteen hung hosts.
    const std::uint16_t scan_port = hung_hosts.front()->port();
    for (int host = 2; host <= 15; ++host)
        hung_hosts.push_back(std::make_unique<peers::FullBacklogListener>("127.0.0." + std::to_string(host), scan_port));
    peers::FullBacklogListener hung_printer("127.0.0.250");
    peers::CaptureListener printer;
    auto config = printer_config();
    // The print goes to a capturing listener on its own port instead of the config's 9100.
    config["connection"]["port"] = printer.port();

    shell_test::ShellApp shell;
    shell.start();
    const int scan = shell.send("discover_network_printers", {{"subnet", "127.0.0"}, {"port", scan_port}});
    const int tcp_test = shell.send("test_tcp_connection", {{"ip", "127.0.0.250"}, {"port", hung_printer.port()}});
    const int print = shell.send("print_raw_escpos", {{"base64Escpos", "G0AK"}, {"config", config}});

    const auto printed = shell.wait_for_answer(print);
    EXPECT_TRUE(printed.ok) << printed.raw;
    // At this point the print's answer is the only one delivered, because the scan and the TCP
    // test are still waiting on their connects.
    EXPECT_EQ(shell.answered_ids(), std::vector<int>{print});
    // The printer receives exactly the bytes decoded from the call's base64 text.
    EXPECT_EQ(printer.received(), (std::vector<std::uint8_t>{0x1B, 0x40, 0x0A}));
    // Hung hosts count as not found: the scan ends with an empty list and the TCP test ends with
    // false.
    EXPECT_EQ(shell.wait_for_answer(scan).value, json::array());
    EXPECT_EQ(shell.wait_for_answer(tcp_test).value, false);
}

// Checks both the values and the raw text's key order, which json equality ignores.
TEST_F(Dispatcher, DbConnectionInfoHasFixedValuesInKeyOrder) {
    peers::HeadlessApp shell(shell_test::shell_builder(), shell_test::test_context());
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
    // The four fixed fields must appear together and in this order in the raw text.
    EXPECT_NE(answer.raw.find(R"({"host":"127.0.0.1","port":8893,"user":"zelv","database":"zelv","config_file":)"),
              std::string::npos)
        << answer.raw;
    // The order of the path fields is checked pairwise by their positions in the raw text.
    EXPECT_LT(answer.raw.find("\"data_dir\""), answer.raw.find("\"api_log\""));
    EXPECT_LT(answer.raw.find("\"api_log\""), answer.raw.find("\"postgres_log\""));
}

TEST_F(Dispatcher, DbConnectionInfoWithAnUnwritableDataDirectoryLeavesTheLogsEmpty) {
    // Below a plain file no directory can be made, not even by root.
    const auto plain_file = data_home / "plain-file";
    std::ofstream(plain_file) << "x";
    // XDG_DATA_HOME names a file, so the data directory path still resolves but cannot be created.
    shell_test::ScopedEnv blocked_data_home("XDG_DATA_HOME", plain_file.string());
    peers::HeadlessApp shell(shell_test::shell_builder(), shell_test::test_context());
    shell.start();
    auto answer = shell.call("get_db_connection_info");
    ASSERT_TRUE(answer.ok) << answer.raw;
    const auto blocked_dir = plain_file / shell_test::test_identifier;
    // The config and data paths are still reported. Only the two log entries turn empty, while
    // get_log_dir fails with the creation error.
    EXPECT_EQ(answer.value["config_file"], (blocked_dir / "db.conf").string());
    EXPECT_EQ(answer.value["data_dir"], (blocked_dir / "pgdata").string());
    EXPECT_EQ(answer.value["api_log"], "");
    EXPECT_EQ(answer.value["postgres_log"], "");
    auto log_dir = shell.call("get_log_dir");
    EXPECT_FALSE(log_dir.ok);
    // Only the prefix is compared, because the rest of the message is left unchecked.
    EXPECT_TRUE(log_dir.value.get<std::string>().starts_with("cannot create logs dir " + (blocked_dir / "logs").string()))
        << log_dir.raw;
}

TEST_F(Dispatcher, UnresolvableDataDirectoryIsReported) {
    // With neither XDG_DATA_HOME nor HOME set, the data directory cannot be resolved at all, and
    // both commands fail with the same resolver message.
    shell_test::ScopedEnv no_data_home("XDG_DATA_HOME", std::nullopt);
    shell_test::ScopedEnv no_home("HOME", std::nullopt);
    peers::HeadlessApp shell(shell_test::shell_builder(), shell_test::test_context());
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
    peers::HeadlessApp shell(shell_test::shell_builder(), shell_test::test_context());
    shell.start();
    // The call is sent raw through the backend rather than through shell.call, since the loop ends
    // and join returns its exit code.
    const std::string call = R"({"id":1,"cmd":"quit_app","args":{}})";
    shell.backend().send_from_page("main", shell.local_origin(), call);
    EXPECT_EQ(shell.join(), 0);
    const auto delivered = shell.backend().delivered("main");
    // Exactly one message reaches the page: the null answer to the quit call.
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], R"({"id":1,"ok":true,"value":null})");
    // run_events lists the variant index of each run event, and the last one must be Exit.
    const std::vector<std::size_t> events = shell.run_events();
    // The index of the Exit alternative is found by building one.
    const std::size_t exit_index = fw::RunEvent(fw::run_event::Exit{}).index();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), exit_index);
}

// Opened for reading only, every write fails with EBADF as on a closed descriptor,
// and no descriptor opened meanwhile can take standard error's number.
fw::UniqueFd unwritable_descriptor() { return fw::UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

// The write end of a pipe whose reader has gone.
fw::UniqueFd pipe_without_reader() {
    // Returns an empty UniqueFd when the pipe cannot be made. The caller's ASSERT_TRUE then stops
    // the test.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fw::UniqueFd();
    ::close(ends[0]);
    return fw::UniqueFd(ends[1]);
}

// The mock command's line on standard error cannot be written: the call is answered
// all the same, the dump is written and the shell goes on.
TEST_F(Dispatcher, TheMockCommandAnswersWhenItsLineCannotBeWritten) {
    // Each case makes standard error unwritable in a different way.
    const struct {
        const char* stderr_is;
        fw::UniqueFd (*descriptor)();
    } cases[] = {{"closed", unwritable_descriptor}, {"a pipe whose reader has gone", pipe_without_reader}};
    const std::vector<std::uint8_t> bytes{0x1B, 0x40, 'Z', 0x0A};
    const std::string base64 = fw::encode_base64(bytes);
    // TMPDIR points at data_home, which is where the test then looks for the mock command's dump
    // file.
    shell_test::ScopedEnv tmpdir("TMPDIR", data_home.path().string());
    peers::HeadlessApp shell(shell_test::shell_builder(), shell_test::test_context());
    shell.start();
    for (const auto& c : cases) {
        const auto descriptor = c.descriptor();
        ASSERT_TRUE(descriptor) << c.stderr_is;
        shell_test::Answer answer;
        {
            // The block limits the replacement to the one call, so the expectations below run with
            // standard error as before.
            peers::ReplacedDescriptor replaced(stderr, STDERR_FILENO, descriptor.get());
            answer = shell.call("print_raw_escpos_mock", {{"base64Escpos", base64}, {"writeFile", true}});
        }
        EXPECT_TRUE(answer.ok) << c.stderr_is << ": " << answer.raw;
        EXPECT_EQ(answer.value, base64) << c.stderr_is;
        EXPECT_EQ(peers::file_content(data_home / "zelv_raw_escpos.bin"), std::string(bytes.begin(), bytes.end()))
            << c.stderr_is;
        // The dump is removed so the next case's file check cannot pass on this case's file.
        std::filesystem::remove(data_home / "zelv_raw_escpos.bin");
    }
    // A later call still being answered shows the shell went on after the failed writes.
    EXPECT_TRUE(shell.call("get_startup_state").ok);
}

}  // namespace
}  // namespace zelv
