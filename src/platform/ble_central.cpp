/*
 * Gives characteristics an ordering and equality by identity and formats a peripheral's address as
 * its identifier text.
 */
#include "src/platform/ble_central.hpp"

#include <tuple>

#include <fmt/format.h>

namespace zelv::platform {

namespace {

// The handle is left out, so two characteristics differing only in handle compare equal.
auto identity(const BleCharacteristic& c) { return std::tie(c.uuid, c.service_uuid, c.properties, c.descriptors); }

}  // namespace

std::strong_ordering BleCharacteristic::operator<=>(const BleCharacteristic& other) const {
    return identity(*this) <=> identity(other);
}

bool BleCharacteristic::operator==(const BleCharacteristic& other) const { return identity(*this) == identity(other); }

std::string ble_peripheral_id(const BlePeripheral& peripheral) {
    const auto& a = peripheral.address;
    // Bytes print as integers, most significant first: {0x00,0x1A,0x7D,0xDA,0x71,0x13} gives
    // "00:1A:7D:DA:71:13".
    return fmt::format("{:02X}:{:02X}:{:02X}:{:02X}:{:02X}:{:02X}", a[0], a[1], a[2], a[3], a[4], a[5]);
}

}  // namespace zelv::platform
