// Quitting around a Bluetooth LE print: after one that timed out, the print leaves
// nothing behind that the runtime's end would wait for; during one, the print is
// abandoned with the runtime, and a reply that BlueZ still gives reaches nothing; and
// so are the prints that wait for their turn at its printer, or at a TCP printer or a
// serial port that takes nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "framework/base/base64.hpp"
#include "tests/peers/private_bluez.hpp"
#include "tests/peers/socat_pty_pair.hpp"
#include "tests/peers/tcp_listeners.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/wait_until.hpp"
#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Far beyond what ending the loop and the runtime takes: only a hang runs past it.
constexpr auto quit_limit = 10s;
// The scan's first look, the connect's bound and the disconnect's bound, with room.
constexpr auto print_limit = 30s;
// The scan's first look and the Connect it then sends, with room; well within the
// connect's own bound.
constexpr auto connecting_limit = 5s;
// For the bus to notice that a client's connection closed.
constexpr auto disconnect_limit = 10s;

constexpr const char* printer_address = "AA:BB:CC:DD:EE:01";
constexpr const char* kitchen_address = "AA:BB:CC:DD:EE:02";
constexpr const char* connect_timeout_text =
    "Bluetooth yazıcıya bağlanma zaman aşımına uğradı. Yazıcının açık, menzilde ve başka bir cihaza (telefon) bağlı "
    "olmadığından emin olun.";

json printer_with(json connection) {
    return {{"id", "p1"},
            {"name", "Kasa"},
            {"connection", std::move(connection)},
            {"paperPreset", "58mm"},
            {"dotWidth", 384u},
            {"autoCut", true},
            {"isDefault", false},
            {"createdAt", ""}};
}

json ble_printer(const char* address) {
    return printer_with({{"type", "ble"},
                         {"deviceId", address},
                         {"serviceUuid", "000018f0-0000-1000-8000-00805f9b34fb"},
                         {"characteristicUuid", ""}});
}

std::unique_ptr<shell_test::ShellApp> started_shell() {
    auto shell = std::make_unique<shell_test::ShellApp>();
    shell->start();
    return shell;
}

// The shell, with a printer in range that never answers a Connect.
class BleQuit : public testing::Test {
protected:
    // Sends a print to the printer; the call's id.
    int print(const char* address = printer_address) {
        return shell->send("print_raw_escpos", {{"base64Escpos", "G0A="}, {"config", ble_printer(address)}});
    }

    // Quits and ends the program, as its exit does: the loop, then the runtime. Its
    // exit code.
    std::optional<int> quit_and_end() {
        (void)shell->send("quit_app");
        auto ended = std::async(std::launch::async, [this] {
            const auto code = shell->join();
            shell.reset();  // Ends the runtime, as the program's exit does.
            return code;
        });
        if (ended.wait_for(quit_limit) != std::future_status::ready) {
            ADD_FAILURE() << "the program did not end within " << quit_limit.count() << " s of quit_app";
            std::fflush(nullptr);
            std::_Exit(EXIT_FAILURE);  // Its threads wait for each other: nothing could be joined.
        }
        return ended.get();
    }

    peers::TempDir dir;
    shell_test::ScopedEnv data_home{"XDG_DATA_HOME", dir.path().string()};
    shell_test::ScopedEnv mode{"ZELV_APP_MODE", "online"};
    peers::PrivateBluez bluez{dir / "bluez"};
    const std::string adapter = bluez.add_adapter("hci0");
    const std::string device = bluez.add_device(adapter, printer_address, "Kasa", -48, peers::LeDevice::Unanswering);
    std::unique_ptr<shell_test::ShellApp> shell = started_shell();
};

TEST_F(BleQuit, QuitAfterATimedOutPrintEnds) {
    const int call = print();
    ASSERT_EQ(shell->backend().wait_for_delivered("main", 1, print_limit).size(), 1u);
    const auto printed = shell->wait_for_answer(call);
    EXPECT_FALSE(printed.ok);
    EXPECT_EQ(printed.value, json(connect_timeout_text));

    EXPECT_EQ(quit_and_end(), 0);
}

TEST_F(BleQuit, QuitWhileAPrintConnectsEnds) {
    (void)print();
    ASSERT_TRUE(peers::wait_until(connecting_limit, [this] { return bluez.calls(device, "Connect") == 1; }));
    EXPECT_EQ(quit_and_end(), 0);
    const auto no_client_left = [this] {
        return peers::wait_until(disconnect_limit, [this] { return bluez.client_connections() == 0; });
    };
    EXPECT_TRUE(no_client_left()) << "the print's bus connection outlived the runtime";

    // The Connect that was pending fails now: nothing of the program may still take it.
    bluez.disconnect(device);
    EXPECT_TRUE(no_client_left());
}

// Two more prints wait for their turn behind the one that connects: the program ends
// at once all the same, and leaves nothing of theirs behind. A print to another
// printer, meanwhile, is not held up.
TEST_F(BleQuit, QuitWhilePrintsWaitForTheirTurnEnds) {
    const auto kitchen = bluez.add_device(adapter, kitchen_address, "Mutfak", -40);
    bluez.add_characteristic(bluez.add_service(kitchen, "000018f0-0000-1000-8000-00805f9b34fb"),
                             "00002af1-0000-1000-8000-00805f9b34fb", {"write"});
    (void)print();
    ASSERT_TRUE(peers::wait_until(connecting_limit, [this] { return bluez.calls(device, "Connect") == 1; }));
    (void)print();
    (void)print();
    const auto beside = shell->wait_for_answer(print(kitchen_address));
    EXPECT_TRUE(beside.ok) << beside.value;
    EXPECT_EQ(bluez.calls(device, "Connect"), 1u) << "a print did not wait for its turn";

    EXPECT_EQ(quit_and_end(), 0);
    EXPECT_TRUE(peers::wait_until(disconnect_limit, [this] { return bluez.client_connections() == 0; }))
        << "a print's bus connection outlived the runtime";
}

// Prints wait on every transport that can be made to wait here: one connecting to a
// TCP printer that never accepts, one writing to a serial port that nobody reads, one
// connecting to the Bluetooth LE printer, each with two more waiting for their turn.
// The program ends at once all the same: nothing waits for them.
TEST_F(BleQuit, QuitWhilePrintsOfEveryTransportWaitEnds) {
    peers::FullBacklogListener tcp("127.0.0.1");
    peers::SocatPtyPair serial(dir.path());
    const auto print_to = [&](json connection, const std::string& base64) {
        (void)shell->send("print_raw_escpos", {{"base64Escpos", base64}, {"config", printer_with(std::move(connection))}});
    };
    const json tcp_printer = {{"type", "tcp"}, {"ip", "127.0.0.1"}, {"port", tcp.port()}};
    const json serial_printer = {{"type", "serial"}, {"port", serial.device_end().string()}, {"baudRate", 9600u}};
    // Far more than the pseudo-terminals and socat between them buffer.
    const std::string unread = fw::encode_base64(std::vector<std::uint8_t>(1024 * 1024, 0x44));
    for (int i = 0; i < 3; ++i) {
        print_to(tcp_printer, "G0A=");
        print_to(serial_printer, i == 0 ? unread : "G0A=");
        (void)print();
    }
    ASSERT_TRUE(peers::wait_until(connecting_limit, [this] { return bluez.calls(device, "Connect") == 1; }));

    EXPECT_EQ(quit_and_end(), 0);
    EXPECT_TRUE(peers::wait_until(disconnect_limit, [this] { return bluez.client_connections() == 0; }))
        << "a print's bus connection outlived the runtime";
}

}  // namespace
}  // namespace zelv
