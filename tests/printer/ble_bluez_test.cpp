// The Bluetooth LE commands through the system's central, against BlueZ's D-Bus API
// as python3-dbusmock serves it on a private system bus.

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "framework/base/base64.hpp"
#include "src/printer/ble_clock.hpp"
#include "src/printer/ble_discovery.hpp"
#include "src/printer/print_commands.hpp"
#include "tests/peers/private_bluez.hpp"
#include "tests/peers/run_coroutine.hpp"
#include "tests/peers/scoped_env.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/wait_until.hpp"
#include "tests/printer/command_call.hpp"

namespace zelv::printer {
namespace {

using fw::Json;

constexpr std::string_view printer_address = "AA:BB:CC:DD:EE:01";
constexpr std::string_view service_uuid = "000018f0-0000-1000-8000-00805f9b34fb";
constexpr std::string_view characteristic_uuid = "00002af1-0000-1000-8000-00805f9b34fb";
constexpr std::string_view not_found_text =
    "Bluetooth yazıcı bulunamadı. Açık olduğundan, menzilde olduğundan ve başka bir cihaza (örn. telefon) bağlı "
    "olmadığından emin olun.";
constexpr std::string_view connect_timeout_text =
    "Bluetooth yazıcıya bağlanma zaman aşımına uğradı. Yazıcının açık, menzilde ve başka bir cihaza (telefon) bağlı "
    "olmadığından emin olun.";

using command_call::Answer;

Answer run(asio::awaitable<void> (*command)(fw::Invoke), const char* name, Json args) {
    return command_call::call(command_call::awaited(command), name, std::move(args));
}

Json ble_config(const std::string& characteristic) {
    return Json{{"id", "p1"},
                {"name", "Kasa"},
                {"connection",
                 {{"type", "ble"}, {"deviceId", printer_address}, {"serviceUuid", service_uuid},
                  {"characteristicUuid", characteristic}}},
                {"paperPreset", "58mm"},
                {"dotWidth", 384u},
                {"autoCut", true},
                {"isDefault", false},
                {"createdAt", ""}};
}

Answer print_bytes(const std::vector<std::uint8_t>& bytes, const std::string& characteristic) {
    return run(print_raw_escpos, "print_raw_escpos",
               Json{{"base64Escpos", fw::encode_base64(bytes)}, {"config", ble_config(characteristic)}});
}

Answer discover() { return run(discover_ble_printers, "discover_ble_printers", Json::object()); }

class BlueZ : public ::testing::Test {
protected:
    peers::TempDir dir;
    peers::PrivateBluez bluez{dir.path()};
};

// BlueZ forgets the signal strengths of a scan as it stops, and the devices that take
// no connection with them: the answer holds what the scan saw. A paired device that
// no scan sees is not in range.
TEST_F(BlueZ, DiscoveryListsTheNamedDevicesTheScanSawStrongestFirst) {
    const auto adapter = bluez.add_adapter("hci0");
    bluez.add_device(adapter, "AA:BB:CC:DD:EE:02", "Mutfak", -75);
    bluez.add_device(adapter, "AA:BB:CC:DD:EE:03", "  ", -30);
    bluez.add_device(adapter, "AA:BB:CC:DD:EE:04", "Fiş Vericisi", -60, peers::LeDevice::Beacon);
    bluez.add_device(adapter, std::string(printer_address), "Kasa Yazıcı", -48);
    bluez.add_paired_off_device(adapter, "AA:BB:CC:DD:EE:05", "Eski Yazıcı");
    const auto answer = discover();
    ASSERT_EQ(answer.outcome, fw::Outcome::Resolved) << answer.value;
    EXPECT_EQ(answer.value.dump(), R"([{"id":"AA:BB:CC:DD:EE:01","name":"Kasa Yazıcı","rssi":-48},)"
                                   R"({"id":"AA:BB:CC:DD:EE:04","name":"Fiş Vericisi","rssi":-60},)"
                                   R"({"id":"AA:BB:CC:DD:EE:02","name":"Mutfak","rssi":-75}])");
    EXPECT_EQ(bluez.calls(adapter, "SetDiscoveryFilter"), 1u);
    EXPECT_EQ(bluez.calls(adapter, "StartDiscovery"), 1u);
    EXPECT_EQ(bluez.calls(adapter, "StopDiscovery"), 1u);
}

TEST_F(BlueZ, PrintWritesTheChunksInOrderThenDisconnects) {
    const auto adapter = bluez.add_adapter("hci0");
    const auto device = bluez.add_device(adapter, std::string(printer_address), "Kasa Yazıcı", -48);
    const auto service = bluez.add_service(device, std::string(service_uuid));
    bluez.add_characteristic(service, "00002a00-0000-1000-8000-00805f9b34fb", {"read"});
    const auto target = bluez.add_characteristic(service, std::string(characteristic_uuid), {"write-without-response", "write"});
    std::vector<std::uint8_t> bytes(400);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});

    const auto answer = print_bytes(bytes, "2AF1");
    ASSERT_EQ(answer.outcome, fw::Outcome::Resolved) << answer.value;
    EXPECT_EQ(answer.value, Json(nullptr));
    const auto writes = bluez.writes(target);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].value, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 180));
    EXPECT_EQ(writes[1].value, std::vector<std::uint8_t>(bytes.begin() + 180, bytes.begin() + 360));
    EXPECT_EQ(writes[2].value, std::vector<std::uint8_t>(bytes.begin() + 360, bytes.end()));
    for (const auto& write : writes)
        EXPECT_EQ(write.type, "command");
    EXPECT_EQ(bluez.calls(device, "Connect"), 1u);
    EXPECT_EQ(bluez.calls(device, "Disconnect"), 1u);
}

TEST_F(BlueZ, WriteWithResponseWhenTheCharacteristicOnlyTakesThat) {
    const auto adapter = bluez.add_adapter("hci0");
    const auto device = bluez.add_device(adapter, std::string(printer_address), "Kasa", -48);
    const auto target = bluez.add_characteristic(bluez.add_service(device, std::string(service_uuid)), std::string(characteristic_uuid), {"write"});
    ASSERT_EQ(print_bytes({0x1B, 0x40}, "").outcome, fw::Outcome::Resolved);
    const auto writes = bluez.writes(target);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].value, (std::vector<std::uint8_t>{0x1B, 0x40}));
    EXPECT_EQ(writes[0].type, "request");
}

// Scans for the only device and connects to it, then writes one byte bounded far below
// the mock's answer time, and one more with time to spare.
asio::awaitable<void> write_past_the_bound_then_within(platform::BleCentral& central, std::optional<fw::Status>& late,
                                                       std::optional<fw::Status>& next) {
    using namespace std::chrono_literals;
    const auto adapters = co_await central.ble_adapters();
    EXPECT_TRUE(co_await central.ble_start_scan(adapters->front(), {}));
    const auto peripherals = co_await central.ble_peripherals(adapters->front());
    const auto printer = peripherals->front();
    EXPECT_TRUE(co_await central.ble_connect(printer));
    EXPECT_TRUE(co_await central.ble_discover_services(printer));
    const auto characteristic = central.ble_services(printer).front().characteristics.front();
    const std::vector<std::uint8_t> first{1}, second{2};
    late = co_await bounded(steady_ble_clock(), 100ms,
                            central.ble_write(printer, characteristic, first, platform::BleWriteType::WithResponse));
    next = co_await bounded(steady_ble_clock(), 10s,
                            central.ble_write(printer, characteristic, second, platform::BleWriteType::WithResponse));
}

TEST_F(BlueZ, AReplyAfterItsBoundIsDroppedAndTheNextCallGetsItsOwn) {
    const auto adapter = bluez.add_adapter("hci0");
    const auto device = bluez.add_device(adapter, std::string(printer_address), "Kasa", -48);
    const auto target = bluez.add_characteristic(bluez.add_service(device, std::string(service_uuid)), std::string(characteristic_uuid), {"write"});
    bluez.replace_method(target, "org.bluez.GattCharacteristic1", "WriteValue", "aya{sv}", "time.sleep(0.5)");
    const auto central = platform::open_system_ble_central();
    std::optional<fw::Status> late, next;
    peers::run_coroutine(write_past_the_bound_then_within(*central, late, next));
    EXPECT_FALSE(late.has_value());
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(*next);
    const auto writes = bluez.writes(target);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].value, std::vector<std::uint8_t>{2});
}

// A connected printer advertises no more; it is found all the same, and not
// connected again.
TEST_F(BlueZ, APrinterAlreadyConnectedIsFoundWithoutAdvertising) {
    const auto adapter = bluez.add_adapter("hci0");
    const auto device = bluez.add_device(adapter, std::string(printer_address), "Kasa", -48);
    const auto target = bluez.add_characteristic(bluez.add_service(device, std::string(service_uuid)), std::string(characteristic_uuid), {"write"});
    bluez.connect(device);
    ASSERT_EQ(print_bytes({0x1B, 0x40}, "").outcome, fw::Outcome::Resolved);
    EXPECT_EQ(bluez.writes(target).size(), 1u);
    EXPECT_EQ(bluez.calls(device, "Connect"), 1u);  // The test's own.
    EXPECT_EQ(bluez.calls(device, "Disconnect"), 1u);
}

// Its object is there from an earlier pairing, but no scan sees it: it is not found,
// and nothing is asked of it.
TEST_F(BlueZ, APairedPrinterThatIsOffIsNotFound) {
    const auto adapter = bluez.add_adapter("hci0");
    const auto device = bluez.add_paired_off_device(adapter, std::string(printer_address), "Kasa");
    const auto answer = print_bytes({0x0A}, "");
    EXPECT_EQ(answer.outcome, fw::Outcome::Rejected);
    EXPECT_EQ(answer.value, Json(std::string(not_found_text)));
    EXPECT_EQ(bluez.calls(device, "Connect"), 0u);
}

// BlueZ goes on connecting until the Connect is cancelled, which a Disconnect does:
// otherwise the printer would connect after the failure was shown, and stay so.
TEST_F(BlueZ, AConnectThatTimesOutIsCancelled) {
    const auto adapter = bluez.add_adapter("hci0");
    const auto device = bluez.add_device(adapter, std::string(printer_address), "Kasa", -48, peers::LeDevice::Unanswering);
    const auto answer = print_bytes({0x0A}, "");
    EXPECT_EQ(answer.outcome, fw::Outcome::Rejected);
    EXPECT_EQ(answer.value, Json(std::string(connect_timeout_text)));
    EXPECT_EQ(bluez.calls(device, "Connect"), 1u);
    EXPECT_EQ(bluez.calls(device, "Disconnect"), 1u);
}

// A job as distinct from another as its seed makes it.
std::vector<std::uint8_t> job_of(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = static_cast<std::uint8_t>(seed + index * 7);
    return bytes;
}

Json print_args(std::string_view device, const std::vector<std::uint8_t>& bytes) {
    Json config = ble_config("");
    config["connection"]["deviceId"] = std::string(device);
    return Json{{"base64Escpos", fw::encode_base64(bytes)}, {"config", std::move(config)}};
}

// What one client wrote to a characteristic without another's writes between.
struct Run {
    std::string sender;
    std::vector<std::uint8_t> bytes;
};

// The writes that reached the characteristic, in arrival order, as runs of one sender.
std::vector<Run> runs_at(const std::vector<peers::RecordedWrite>& writes, const std::string& characteristic) {
    std::vector<Run> runs;
    for (const auto& write : writes) {
        if (write.characteristic != characteristic)
            continue;
        if (runs.empty() || runs.back().sender != write.sender)
            runs.push_back({write.sender, {}});
        runs.back().bytes.insert(runs.back().bytes.end(), write.value.begin(), write.value.end());
    }
    return runs;
}

// Where in the arrival order the characteristic took its first and its last write.
std::pair<std::size_t, std::size_t> span_at(const std::vector<peers::RecordedWrite>& writes,
                                            const std::string& characteristic) {
    std::vector<std::size_t> at;
    for (std::size_t index = 0; index < writes.size(); ++index)
        if (writes[index].characteristic == characteristic)
            at.push_back(index);
    return at.empty() ? std::pair<std::size_t, std::size_t>{} : std::pair{at.front(), at.back()};
}

// BlueZ-like printers whose writes are recorded with their senders; a print request
// opens a bus connection of its own, so each one writes as its own sender.
class BlueZPrinters : public BlueZ {
protected:
    struct Printer {
        std::string device;
        std::string characteristic;
    };

    Printer add_printer(std::string_view address) {
        const auto device = bluez.add_device(adapter, std::string(address), "Kasa", -48);
        return {device, bluez.add_characteristic(bluez.add_service(device, std::string(service_uuid)),
                                                 std::string(characteristic_uuid), {"write-without-response"})};
    }

    // Waits until the stand-in has seen `count` calls of the method on the object.
    void wait_for_calls(const std::string& path, const std::string& method, std::size_t count) {
        ASSERT_TRUE(peers::wait_until(std::chrono::seconds(30), [&] { return bluez.calls(path, method) >= count; }))
            << method;
    }

    const std::string adapter = bluez.add_adapter("hci0");
    command_call::SideBySide prints;
};

// The second print comes while the first one's printer is connected and taking its
// chunks: it neither writes between them nor disconnects the printer under them.
TEST_F(BlueZPrinters, TwoPrintsToOnePrinterArriveWholeOneAfterTheOther) {
    const auto printer = add_printer(printer_address);
    const auto first = job_of(10240, 1), second = job_of(3600, 100);
    const auto& first_answer = prints.start(print_raw_escpos, "print_raw_escpos", print_args(printer_address, first));
    ASSERT_TRUE(peers::wait_until(std::chrono::seconds(30), [&] { return !bluez.recorded_writes().empty(); }));
    const auto& second_answer = prints.start(print_raw_escpos, "print_raw_escpos", print_args(printer_address, second));
    prints.finish();

    EXPECT_EQ(first_answer.value, Json(nullptr));
    EXPECT_EQ(second_answer.value, Json(nullptr));
    const auto runs = runs_at(bluez.recorded_writes(), printer.characteristic);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].bytes, first);
    EXPECT_EQ(runs[1].bytes, second);
    EXPECT_EQ(bluez.calls(printer.device, "Connect"), 2u);
    EXPECT_EQ(bluez.calls(printer.device, "Disconnect"), 2u);
}

// Two prints to one printer, and one to another printer beside them: the one printer
// takes them one after the other in the order they came, while the other printer
// takes its own in the meantime.
TEST_F(BlueZPrinters, APrintToAnotherPrinterRunsBesideThem) {
    const auto kitchen_address = "AA:BB:CC:DD:EE:02";
    const auto counter = add_printer(printer_address);
    const auto kitchen = add_printer(kitchen_address);
    const auto first = job_of(10240, 1), second = job_of(3600, 100), other = job_of(3600, 200);
    const auto& first_answer = prints.start(print_raw_escpos, "print_raw_escpos", print_args(printer_address, first));
    wait_for_calls(adapter, "StartDiscovery", 1);  // The first one has its turn.
    const auto& second_answer = prints.start(print_raw_escpos, "print_raw_escpos", print_args(printer_address, second));
    const auto& other_answer = prints.start(print_raw_escpos, "print_raw_escpos", print_args(kitchen_address, other));
    prints.finish();

    EXPECT_EQ(first_answer.value, Json(nullptr));
    EXPECT_EQ(second_answer.value, Json(nullptr));
    EXPECT_EQ(other_answer.value, Json(nullptr));
    const auto writes = bluez.recorded_writes();
    const auto counter_runs = runs_at(writes, counter.characteristic);
    ASSERT_EQ(counter_runs.size(), 2u);
    EXPECT_EQ(counter_runs[0].bytes, first);
    EXPECT_EQ(counter_runs[1].bytes, second);
    const auto kitchen_runs = runs_at(writes, kitchen.characteristic);
    ASSERT_EQ(kitchen_runs.size(), 1u);
    EXPECT_EQ(kitchen_runs[0].bytes, other);
    const auto [counter_first, counter_last] = span_at(writes, counter.characteristic);
    const auto [kitchen_first, kitchen_last] = span_at(writes, kitchen.characteristic);
    EXPECT_LT(kitchen_first, counter_last) << "the other printer waited for the first";
    EXPECT_LT(counter_first, kitchen_last) << "the first printer waited for the other";
}

TEST_F(BlueZ, NoAdapterIsRefusedWithItsText) {
    EXPECT_EQ(discover().value, Json("Bluetooth adaptörü bulunamadı."));
    EXPECT_EQ(print_bytes({0x0A}, "").value, Json("Bluetooth adaptörü bulunamadı."));
}

TEST(BlueZWithoutBus, NoSystemBusIsNoAdapter) {
    peers::TempDir dir;
    peers::ScopedEnv address("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "absent").string());
    EXPECT_EQ(discover().value, Json("Bluetooth adaptörü bulunamadı."));
}

}  // namespace
}  // namespace zelv::printer
