// A printer that is off holds nothing else up: however many prints wait for it, and
// however many probes of a host that never accepts are under way, a print to another
// printer, a connection test and a Bluetooth LE scan are answered before the first of
// them fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/peers/private_bluez.hpp"
#include "tests/peers/tcp_listeners.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/wait_until.hpp"
#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

using nlohmann::json;

// The scan's five seconds, with room; only a hang runs past it.
constexpr auto scan_limit = std::chrono::seconds(30);

json tcp_printer(std::uint16_t port) {
    return {{"id", "p1"},
            {"name", "Kasa"},
            {"connection", {{"type", "tcp"}, {"ip", "127.0.0.1"}, {"port", port}}},
            {"paperPreset", "80mm"},
            {"dotWidth", 576u},
            {"autoCut", false},
            {"isDefault", true},
            {"createdAt", ""}};
}

// What the scan has done by the time the blocked calls are looked at: a scan lasts five
// seconds, as long as a connection test's bound, so beside those it can only be seen
// to have started.
enum class Scan { Answered, Started };

struct BlockedCalls {
    const char* command;
    int count;
    Scan scan;
};

TEST(StuckPrinter, OtherCallsAreAnsweredBeforeTheFirstCallToItFails) {
    const BlockedCalls cases[] = {
        {"print_raw_escpos", 10, Scan::Answered},
        {"test_tcp_connection", 40, Scan::Started},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        peers::TempDir dir;
        shell_test::ScopedEnv data_home("XDG_DATA_HOME", dir.path().string());
        shell_test::ScopedEnv mode("ZELV_APP_MODE", "online");
        peers::PrivateBluez bluez(dir / "bluez");
        const auto adapter = bluez.add_adapter("hci0");
        (void)bluez.add_device(adapter, "AA:BB:CC:DD:EE:01", "Kasa", -48);
        peers::FullBacklogListener stuck("127.0.0.1");
        peers::CaptureListener other_printer;
        peers::CountingListener other_host("127.0.0.1");
        shell_test::ShellApp shell;
        shell.start();

        const json stuck_print = {{"base64Escpos", "G0A="}, {"config", tcp_printer(stuck.port())}};
        const json stuck_probe = {{"ip", "127.0.0.1"}, {"port", stuck.port()}};
        std::vector<int> blocked;
        for (int i = 0; i < c.count; ++i)
            blocked.push_back(shell.send(c.command, c.command == std::string("print_raw_escpos") ? stuck_print : stuck_probe));
        const int print = shell.send("print_raw_escpos", {{"base64Escpos", "G0A="}, {"config", tcp_printer(other_printer.port())}});
        const int probe = shell.send("test_tcp_connection", {{"ip", "127.0.0.1"}, {"port", other_host.port()}});
        const int scan = shell.send("discover_ble_printers");

        const auto printed = shell.wait_for_answer(print);
        EXPECT_TRUE(printed.ok) << printed.raw;
        EXPECT_EQ(shell.wait_for_answer(probe).value, json(true));
        if (c.scan == Scan::Answered)
            EXPECT_EQ(shell.wait_for_answer(scan).value.size(), 1u);
        else
            EXPECT_TRUE(peers::wait_until(scan_limit, [&] { return bluez.calls(adapter, "StartDiscovery") >= 1; }));
        const auto answered = shell.answered_ids();
        for (const int id : blocked)
            EXPECT_EQ(std::ranges::count(answered, id), 0) << "a call to the stuck printer was answered first";
    }
}

}  // namespace
}  // namespace zelv
