// Quitting right after a Bluetooth LE print that timed out: the print leaves nothing
// behind that the runtime's end would wait for.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "tests/peers/private_bluez.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Far beyond what ending the loop and the runtime takes: only a hang runs past it.
constexpr auto quit_limit = 10s;
// The scan's first look, the connect's bound and the disconnect's bound, with room.
constexpr auto print_limit = 30s;

constexpr const char* printer_address = "AA:BB:CC:DD:EE:01";
constexpr const char* connect_timeout_text =
    "Bluetooth yazıcıya bağlanma zaman aşımına uğradı. Yazıcının açık, menzilde ve başka bir cihaza (telefon) bağlı "
    "olmadığından emin olun.";

json ble_printer() {
    return {{"id", "p1"},
            {"name", "Kasa"},
            {"connection",
             {{"type", "ble"},
              {"deviceId", printer_address},
              {"serviceUuid", "000018f0-0000-1000-8000-00805f9b34fb"},
              {"characteristicUuid", ""}}},
            {"paperPreset", "58mm"},
            {"dotWidth", 384u},
            {"autoCut", true},
            {"isDefault", false},
            {"createdAt", ""}};
}

TEST(BleQuit, QuitAfterATimedOutPrintEnds) {
    peers::TempDir dir;
    shell_test::ScopedEnv data_home("XDG_DATA_HOME", dir.path().string());
    shell_test::ScopedEnv mode("ZELV_APP_MODE", "online");
    peers::PrivateBluez bluez(dir / "bluez");
    const auto adapter = bluez.add_adapter("hci0");
    bluez.add_device(adapter, printer_address, "Kasa", -48, peers::LeDevice::Unanswering);
    auto shell = std::make_unique<shell_test::ShellApp>();
    shell->start();

    const int print = shell->send("print_raw_escpos", {{"base64Escpos", "G0A="}, {"config", ble_printer()}});
    ASSERT_EQ(shell->backend().wait_for_delivered("main", 1, print_limit).size(), 1u);
    const auto printed = shell->wait_for_answer(print);
    EXPECT_FALSE(printed.ok);
    EXPECT_EQ(printed.value, json(connect_timeout_text));

    (void)shell->send("quit_app");
    auto ended = std::async(std::launch::async, [&shell] {
        const auto code = shell->join();
        shell.reset();  // Ends the runtime, as the program's exit does.
        return code;
    });
    if (ended.wait_for(quit_limit) != std::future_status::ready) {
        ADD_FAILURE() << "the program did not end within " << quit_limit.count() << " s of quit_app";
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);  // Its threads wait for each other: nothing could be joined.
    }
    EXPECT_EQ(ended.get(), 0);
}

}  // namespace
}  // namespace zelv
