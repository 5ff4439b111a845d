#pragma once
// A Bluetooth LE central: the operations the print path and the device scan ask of
// the radio. Every operation is awaited, so a caller suspends instead of holding a
// thread. On this platform the central is BlueZ on the system bus; its types stay
// behind this interface.

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "framework/base/result.hpp"

namespace zelv::platform {

// Handles are the central's own: only the central that gave one reads it. Copies
// name the same adapter or peripheral.
struct BleAdapter {
    std::string handle;
};

struct BlePeripheral {
    std::string handle;
    std::array<std::uint8_t, 6> address{};  // Most significant byte first, as written.
};

// GATT characteristic property bits.
inline constexpr std::uint8_t ble_write_without_response = 0x04;
inline constexpr std::uint8_t ble_write_with_response = 0x08;

struct BleCharacteristic {
    std::string uuid;          // 128-bit, in its lower-case text form.
    std::string service_uuid;  // Likewise.
    std::uint8_t properties = 0;
    std::vector<std::string> descriptors;  // Descriptor UUIDs, ascending.
    std::string handle;  // Where the central writes; not part of the characteristic's identity.

    // Orders and compares by UUID, service UUID, properties, then descriptors.
    std::strong_ordering operator<=>(const BleCharacteristic& other) const;
    bool operator==(const BleCharacteristic& other) const;
};

struct BleService {
    std::string uuid;
    std::vector<BleCharacteristic> characteristics;
};

// What a peripheral advertises, as far as it was seen.
struct BleAdvertisement {
    std::optional<std::string> local_name;
    std::optional<std::int16_t> rssi;
};

enum class BleWriteType { WithResponse, WithoutResponse };

class BleCentral {
public:
    virtual ~BleCentral() = default;

    virtual asio::awaitable<fw::Result<std::vector<BleAdapter>>> ble_adapters() = 0;
    // Scanning goes on until stopped; what it sees accumulates in ble_peripherals.
    virtual asio::awaitable<fw::Status> ble_start_scan(const BleAdapter& adapter,
                                                      std::vector<std::string> service_uuids) = 0;
    virtual asio::awaitable<fw::Result<std::vector<BlePeripheral>>> ble_peripherals(const BleAdapter& adapter) = 0;
    // None when the peripheral has nothing to report.
    virtual asio::awaitable<fw::Result<std::optional<BleAdvertisement>>> ble_peripheral_properties(
        const BlePeripheral& peripheral) = 0;
    virtual asio::awaitable<void> ble_stop_scan(const BleAdapter& adapter) = 0;
    virtual asio::awaitable<fw::Result<bool>> ble_is_connected(const BlePeripheral& peripheral) = 0;
    virtual asio::awaitable<fw::Status> ble_connect(const BlePeripheral& peripheral) = 0;
    // Completes once the peripheral's services are known to ble_services.
    virtual asio::awaitable<fw::Status> ble_discover_services(const BlePeripheral& peripheral) = 0;
    virtual std::vector<BleService> ble_services(const BlePeripheral& peripheral) = 0;
    // With response: completes when the peripheral has acknowledged.
    virtual asio::awaitable<fw::Status> ble_write(const BlePeripheral& peripheral,
                                                 const BleCharacteristic& characteristic,
                                                 std::span<const std::uint8_t> bytes, BleWriteType type) = 0;
    virtual asio::awaitable<void> ble_disconnect(const BlePeripheral& peripheral) = 0;
};

// The peripheral's identifier text: its address as six upper-case two-digit
// hexadecimal bytes joined by colons.
std::string ble_peripheral_id(const BlePeripheral& peripheral);

// The system's central, for one request: its own connection to the system bus, and
// so its own scan. Without a bus it lists no adapter.
std::unique_ptr<BleCentral> open_system_ble_central();

}  // namespace zelv::platform
