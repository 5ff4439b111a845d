/*
 * Runs a discovery scan and turns it into the command's answer. The adapter is found and the scan
 * started through the print path's helpers, and the scan runs for a fixed pause on the given
 * clock. The listed peripherals are then narrowed to those advertising a non-blank name and sorted
 * by signal. discover_ble_printers ties this to the system central and the steady clock, while
 * tests can pass another clock.
 */
#include "src/printer/ble_discovery.hpp"

#include <algorithm>
#include <chrono>

#include "framework/base/unicode_text.hpp"
#include "src/printer/ble_print.hpp"

namespace zelv::printer {

namespace {

constexpr std::chrono::seconds scan_duration{5};
// Used as the rssi of a device whose advertisement reports none, so sorting puts it behind any
// device reporting more than -100.
constexpr std::int16_t unreported_rssi = -100;

}  // namespace

fw::OrderedJson ble_devices_json(const std::vector<BleDeviceInfo>& devices) {
    fw::OrderedJson list = fw::OrderedJson::array();
    for (const auto& device : devices)
        list.push_back(fw::OrderedJson{{"id", device.id}, {"name", device.name}, {"rssi", device.rssi}});
    return list;
}

bool ble_device_order(const BleDeviceInfo& a, const BleDeviceInfo& b) { return a.rssi > b.rssi; }

asio::awaitable<fw::Result<std::vector<BleDeviceInfo>>> scan_ble_devices(platform::BleCentral& central,
                                                                         BleClock& clock) {
    auto adapter = co_await get_ble_adapter(central);
    if (!adapter)
        co_return std::move(adapter).take_failure();
    if (auto started = co_await start_ble_scan(central, *adapter); !started)
        co_return std::move(started).take_failure();
    co_await clock.pause(scan_duration);
    auto peripherals = co_await central.ble_peripherals(*adapter);
    if (!peripherals)
        co_return std::move(peripherals).take_failure();  // The scan is left running on this path.
    co_await central.ble_stop_scan(*adapter);

    std::vector<BleDeviceInfo> devices;
    for (const auto& peripheral : *peripherals) {
        auto advertised = co_await central.ble_peripheral_properties(peripheral);
        if (!advertised || !*advertised)
            continue;  // Properties that cannot be read name nothing.
        const auto& advertisement = **advertised;
        const std::string name = advertisement.local_name.value_or("");
        if (fw::is_blank(name))
            continue;
        devices.push_back({platform::ble_peripheral_id(peripheral), name, advertisement.rssi.value_or(unreported_rssi)});
    }
    // The sort is stable, so devices of equal rssi keep the central's listing order; for example
    // -60 (A), -80, -60 (B) becomes A, B, -80.
    std::ranges::stable_sort(devices, ble_device_order);
    co_return devices;
}

asio::awaitable<void> discover_ble_printers(fw::Invoke invoke) {
    const auto central = platform::open_system_ble_central();
    auto devices = co_await scan_ble_devices(*central, steady_ble_clock());
    if (devices)
        invoke.resolve(ble_devices_json(*devices));
    else
        fw::reject_with_message(invoke, devices.error());
}

}  // namespace zelv::printer
