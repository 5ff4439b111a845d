#pragma once
// Printing to a Bluetooth LE printer: take the first adapter, scan until the
// configured peripheral is seen, connect, discover its services, choose the
// characteristic and write the bytes in chunks. Every wait is awaited.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "framework/base/result.hpp"
#include "src/platform/ble_central.hpp"
#include "src/printer/ble_clock.hpp"
#include "src/printer/printer_config.hpp"

namespace zelv::printer {

// The first adapter of the system; "Bluetooth adaptörü bulunamadı." when there is
// none, the central's text when they cannot be listed.
asio::awaitable<fw::Result<platform::BleAdapter>> get_ble_adapter(platform::BleCentral& central);

// Starts a scan for every advertising device (no filter); "BLE tarama
// başlatılamadı: {}" around the central's text when it cannot.
asio::awaitable<fw::Status> start_ble_scan(platform::BleCentral& central, const platform::BleAdapter& adapter);

// The first peripheral, in list order, whose identifier text is `device_id` byte for
// byte.
std::optional<platform::BlePeripheral> find_peripheral_by_id(const std::vector<platform::BlePeripheral>& peripherals,
                                                            std::string_view device_id);

// The characteristics of all the services, ordered, each once.
std::set<platform::BleCharacteristic> collect_characteristics(const std::vector<platform::BleService>& services);

// Sends the bytes to the printer of the connection; nothing, or the one text that
// ends the request. Once connected, the peripheral is disconnected on every path;
// a connect that timed out is cancelled by a disconnect too.
asio::awaitable<fw::Status> send_to_ble_printer(platform::BleCentral& central, BleClock& clock,
                                                const BleConnection& connection, std::span<const std::uint8_t> bytes);

}  // namespace zelv::printer
