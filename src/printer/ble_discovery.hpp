#pragma once
// Finding Bluetooth LE printers: a scan of a few seconds, the devices that advertise
// a name, strongest signal first.

#include <cstdint>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "framework/base/result.hpp"
#include "framework/ipc/invoke.hpp"
#include "src/platform/ble_central.hpp"
#include "src/printer/ble_clock.hpp"

namespace zelv::printer {

struct BleDeviceInfo {
    std::string id;    // The peripheral's identifier text.
    std::string name;  // As advertised, untrimmed.
    std::int16_t rssi = 0;
};

// {"id":…,"name":…,"rssi":…} per device, in order.
fw::OrderedJson ble_devices_json(const std::vector<BleDeviceInfo>& devices);

// Whether `a` goes before `b`: the higher signal strength first.
bool ble_device_order(const BleDeviceInfo& a, const BleDeviceInfo& b);

// Scans for the devices in range; the first adapter's failure texts or the
// central's own.
asio::awaitable<fw::Result<std::vector<BleDeviceInfo>>> scan_ble_devices(platform::BleCentral& central,
                                                                         BleClock& clock);

// The command: no arguments; answers the devices of a scan on the system's central.
asio::awaitable<void> discover_ble_printers(fw::Invoke invoke);

}  // namespace zelv::printer
