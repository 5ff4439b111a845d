/*
 * Checks the BLE device listing against a fake central driven by a virtual clock. Each test sets
 * up peripherals or failures on the fake, runs scan_ble_devices to its end through clock.run, and
 * checks the resulting JSON or error text. Some tests also check the order of calls the fake
 * recorded. The tests expect only named devices, the strongest signal first, -100 for a missing
 * signal, and ties left in the central's own order.
 */
#include "src/printer/ble_discovery.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/printer/fake_ble_central.hpp"

namespace zelv::printer {
namespace {

using ble_fake::FakeBleCentral;
using ble_fake::FakePeripheral;
using ble_fake::VirtualClock;

// The address differs only in its last byte, so the expected ids read "10:20:30:40:50:" plus that
// byte in hex; for example, 0x03 gives "10:20:30:40:50:03".
FakePeripheral device(std::uint8_t last_byte, std::optional<std::string> name, std::optional<std::int16_t> rssi) {
    return {.address = {0x10, 0x20, 0x30, 0x40, 0x50, last_byte},
            .advertisement = platform::BleAdvertisement{std::move(name), rssi}};
}

class BleDiscovery : public ::testing::Test {
protected:
    VirtualClock clock;
    FakeBleCentral central{clock};

    // Success and failure both become one string, so a single EXPECT_EQ can check either; an error
    // is prefixed with "failed: ".
    std::string scan() {
        auto devices = clock.run(scan_ble_devices(central, clock));
        return devices ? ble_devices_json(*devices).dump() : "failed: " + devices.error();
    }
};

TEST_F(BleDiscovery, ListsNamedDevicesStrongestFirstAfterFiveSeconds) {
    // Mutfak reports no signal, so it is listed last as -100, after Depo at -55 and Kasa at -70.
    central.peripherals = {device(0x01, "Kasa", -70), device(0x02, "Mutfak", std::nullopt), device(0x03, "Depo", -55)};
    EXPECT_EQ(scan(),
              R"([{"id":"10:20:30:40:50:03","name":"Depo","rssi":-55},)"
              R"({"id":"10:20:30:40:50:01","name":"Kasa","rssi":-70},)"
              R"({"id":"10:20:30:40:50:02","name":"Mutfak","rssi":-100}])");
    // The peripherals are listed once, at 5000 virtual ms, and the scan is stopped at that same
    // time; each entry carries its virtual time after "@".
    EXPECT_EQ(central.calls,
              (std::vector<std::string>{"adapters @0", "start_scan hci0 @0", "peripherals @5000", "stop_scan @5000"}));
}

TEST_F(BleDiscovery, DevicesWithoutANameAreLeftOut) {
    FakePeripheral unreadable = device(0x05, "Okunamaz", -10);
    unreadable.properties_fail = true;
    FakePeripheral nothing_reported = device(0x06, "Boş", -10);
    nothing_reported.advertisement.reset();
    // Only 0x04 survives. The others are dropped: a missing name, an empty name, a name made only
    // of whitespace (including a no-break space), a peripheral whose properties cannot be read,
    // and one with no advertisement. The trailing blank in "Yazıcı " is kept as it is.
    central.peripherals = {device(0x01, std::nullopt, -10),    device(0x02, "", -10),
                           device(0x03, " \t\u00a0", -10),     device(0x04, "Yazıcı ", -80),
                           unreadable,                         nothing_reported};
    EXPECT_EQ(scan(), R"([{"id":"10:20:30:40:50:04","name":"Yazıcı ","rssi":-80}])");
}

// C at -40 comes first; B, A and D all have -60 and keep their listing order rather than being
// sorted by name.
TEST_F(BleDiscovery, EqualSignalsKeepTheCentralsOrder) {
    central.peripherals = {device(0x01, "B", -60), device(0x02, "A", -60), device(0x03, "C", -40),
                           device(0x04, "D", -60)};
    auto devices = clock.run(scan_ble_devices(central, clock));
    ASSERT_TRUE(devices);
    std::vector<std::string> names;
    for (const auto& d : *devices)
        names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "A", "D"}));
}

// With no peripherals, the answer is an empty list, not an error.
TEST_F(BleDiscovery, NothingInRangeIsAnEmptyList) { EXPECT_EQ(scan(), "[]"); }

TEST_F(BleDiscovery, Failures) {
    const struct {
        const char* label;
        void (*arrange)(FakeBleCentral&);
        std::string answer;
        std::vector<std::string> calls;
    } cases[] = {
        {"no adapter", [](FakeBleCentral& c) { c.adapter_count = 0; }, "failed: Bluetooth adaptörü bulunamadı.",
         {"adapters"}},
        {"adapters unlisted", [](FakeBleCentral& c) { c.adapters_failure = "bus gone"; }, "failed: bus gone",
         {"adapters"}},
        {"scan refused", [](FakeBleCentral& c) { c.scan_failure = "busy"; }, "failed: BLE tarama başlatılamadı: busy",
         {"adapters", "start_scan hci0"}},
        // The scan is not stopped on this path.
        {"peripherals unlisted", [](FakeBleCentral& c) { c.peripherals_failure = "list failed"; },
         "failed: list failed", {"adapters", "start_scan hci0", "peripherals"}},
    };
    // Each case gets its own clock and central, so calls recorded by one case never leak into the
    // next; names() is compared as bare call names, without the "@" times.
    for (const auto& c : cases) {
        VirtualClock fresh_clock;
        FakeBleCentral fresh{fresh_clock};
        c.arrange(fresh);
        auto devices = fresh_clock.run(scan_ble_devices(fresh, fresh_clock));
        ASSERT_FALSE(devices) << c.label;
        EXPECT_EQ("failed: " + devices.error(), c.answer) << c.label;
        EXPECT_EQ(fresh.names(), c.calls) << c.label;
    }
}

}  // namespace
}  // namespace zelv::printer
