// Bluetooth LE scans suspend while they wait: with more of them waiting than the
// runtime has workers, other calls are still answered at once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/peers/private_bluez.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

using nlohmann::json;

TEST(BleSuspension, WaitingScansHoldNoWorker) {
    peers::TempDir dir;
    shell_test::ScopedEnv data_home("XDG_DATA_HOME", dir.path().string());
    shell_test::ScopedEnv mode("ZELV_APP_MODE", "online");
    peers::PrivateBluez bluez(dir / "bluez");
    bluez.add_adapter("hci0");
    shell_test::ShellApp shell;
    shell.start();

    const std::size_t scans = shell.handle().runtime().worker_count() + 2;
    constexpr int first_scan_id = 1000;
    for (std::size_t i = 0; i < scans; ++i) {
        const json call = {{"id", first_scan_id + static_cast<int>(i)}, {"cmd", "discover_ble_printers"}, {"args", json::object()}};
        shell.backend().send_from_page("main", shell.local_origin(), call.dump());
    }
    const auto mock = shell.call("print_raw_escpos_mock", {{"base64Escpos", "G0A="}, {"writeFile", false}});
    ASSERT_TRUE(mock.ok) << mock.raw;
    // Each scan lasts five seconds; none has answered yet.
    EXPECT_EQ(shell.backend().delivered("main").size(), 1u);

    for (std::size_t i = 0; i < scans; ++i) {
        const auto scan = shell.wait_for_answer(first_scan_id + static_cast<int>(i));
        EXPECT_TRUE(scan.ok) << scan.raw;
        EXPECT_EQ(scan.value, json::array());
    }
}

}  // namespace
}  // namespace zelv
