/*
 * Stands in for libusb behind platform::UsbLibrary, built from FakeDevice descriptions. Each
 * device or handle pointer it gives out is the address of a FakeDevice entry, so every call maps
 * back to its device with a cast. Result codes and byte counts come from public fields a test sets
 * before the call. expect_all_released checks that open handles, device references and claimed
 * interfaces have all returned to zero once the code under test is done.
 */
#pragma once
// A USB bus behind the platform seam, built from a short description of its
// devices. It answers with the codes a test sets, logs the calls that matter and
// counts every acquisition and release.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "src/platform/usb.hpp"

namespace zelv::printer {

// One alternate setting, whose interface number and endpoint addresses are copied into the
// configuration descriptor.
struct FakeAltSetting {
    std::uint8_t interface_number;
    std::vector<std::uint8_t> endpoint_addresses;
};
using FakeInterface = std::vector<FakeAltSetting>;

// A string descriptor reads as its text, or fails with its code.
using FakeString = std::variant<std::string, int>;

// descriptor_code makes the descriptor read fail and open_code makes open fail; strings maps a
// string index to its text or a failure code.
struct FakeDevice {
    platform::UsbDeviceDescriptor descriptor;
    int descriptor_code = platform::usb_code::success;
    int open_code = platform::usb_code::success;
    std::map<std::uint8_t, FakeString> strings;
    std::vector<FakeInterface> interfaces;
};

// A device with the ids and the texts at string indexes 1, 2 and 3; an absent
// text gives index 0, which the device then does not have.
inline FakeDevice device_with(std::uint16_t vendor_id, std::uint16_t product_id, std::optional<std::string> manufacturer,
                              std::optional<std::string> product, std::optional<std::string> serial = {}) {
    FakeDevice device;
    device.descriptor.vendor_id = vendor_id;
    device.descriptor.product_id = product_id;
    // Pairs each descriptor index field with its text, in the fixed order manufacturer, product,
    // serial.
    const std::pair<std::uint8_t*, std::optional<std::string>*> texts[] = {
        {&device.descriptor.manufacturer_index, &manufacturer},
        {&device.descriptor.product_index, &product},
        {&device.descriptor.serial_number_index, &serial}};
    std::uint8_t index = 1;
    for (auto [field, text] : texts) {
        if (*text) {
            *field = index;
            device.strings[index] = **text;
        }
        // Moves on even when a text is absent, so the serial is always index 3, even without a
        // product.
        ++index;
    }
    return device;
}

class FakeUsb final : public platform::UsbLibrary {
public:
    int init_code = platform::usb_code::success;
    int list_code = platform::usb_code::success;
    int config_code = platform::usb_code::success;
    // Returned unchanged by kernel_driver_active.
    int kernel_driver_answer = 0;
    int claim_code = platform::usb_code::success;
    int transfer_code = platform::usb_code::success;
    // Example: 3 reports three bytes sent, whatever the data size.
    int transfer_count = -1;  // Bytes reported as transferred; -1 means all.

    // What happened, in order, for the calls that matter to the tests.
    std::vector<std::string> log;
    int handles_open = 0;
    // Raised for each device listed and by ref_device_of, lowered by unref_device.
    int device_refs = 0;
    // Interfaces claimed successfully and not yet released.
    std::vector<int> claimed;
    std::vector<std::uint8_t> transferred_bytes;

    explicit FakeUsb(std::vector<FakeDevice> devices = {}) : m_devices(std::move(devices)) {}

    int init() override {
        log.push_back("init");
        return init_code;
    }
    int device_list(std::vector<platform::UsbDevice*>& devices) override {
        log.push_back("device_list");
        // A failed listing returns before touching any device, so no references are taken.
        if (list_code != platform::usb_code::success)
            return list_code;
        for (FakeDevice& device : m_devices) {
            ++device_refs;
            devices.push_back(as_device(device));
        }
        return platform::usb_code::success;
    }
    void unref_device(platform::UsbDevice* device) override {
        // An unknown pointer fails the test but is still counted down.
        EXPECT_TRUE(known(device));
        --device_refs;
    }
    int device_descriptor(platform::UsbDevice* device, platform::UsbDeviceDescriptor& descriptor) override {
        const FakeDevice& fake = of(device);
        if (fake.descriptor_code == platform::usb_code::success)
            descriptor = fake.descriptor;
        return fake.descriptor_code;
    }
    int config_descriptor(platform::UsbDevice* device, std::uint8_t index,
                          platform::UsbConfiguration& configuration) override {
        // Only configuration 0 is expected.
        EXPECT_EQ(index, 0);
        if (config_code != platform::usb_code::success)
            return config_code;
        // Cleared first, so interfaces from an earlier read do not pile up.
        configuration = {};
        for (const FakeInterface& interface : of(device).interfaces) {
            auto& copy = configuration.interfaces.emplace_back();
            for (const FakeAltSetting& setting : interface)
                copy.alt_settings.push_back({setting.interface_number, setting.endpoint_addresses});
        }
        return platform::usb_code::success;
    }
    int open(platform::UsbDevice* device, platform::UsbHandle*& handle) override {
        FakeDevice& fake = of(device);
        // Open is not logged; a failure leaves handle untouched and counts nothing.
        if (fake.open_code != platform::usb_code::success)
            return fake.open_code;
        ++handles_open;
        handle = as_handle(fake);
        return platform::usb_code::success;
    }
    platform::UsbHandle* open_device_with_vid_pid(std::uint16_t vendor_id, std::uint16_t product_id) override {
        // Logged with decimal ids, e.g. "open 1208:514".
        log.push_back("open " + std::to_string(vendor_id) + ":" + std::to_string(product_id));
        const auto found = std::ranges::find_if(m_devices, [&](const FakeDevice& device) {
            return device.descriptor.vendor_id == vendor_id && device.descriptor.product_id == product_id;
        });
        // Returns nullptr when no device has both ids; otherwise the first match wins.
        if (found == m_devices.end())
            return nullptr;
        ++handles_open;
        return as_handle(*found);
    }
    platform::UsbDevice* ref_device_of(platform::UsbHandle* handle) override {
        ++device_refs;
        // The handle and the device share the FakeDevice's address, so the cast gives that device
        // back.
        return reinterpret_cast<platform::UsbDevice*>(handle);
    }
    void close(platform::UsbHandle* handle) override {
        EXPECT_TRUE(known(reinterpret_cast<platform::UsbDevice*>(handle)));
        log.push_back("close");
        --handles_open;
    }
    int string_descriptor_ascii(platform::UsbHandle* handle, std::uint8_t index,
                                std::span<unsigned char> buffer) override {
        // The caller must pass a 255-byte buffer.
        EXPECT_EQ(buffer.size(), 255u);
        const FakeDevice& fake = *reinterpret_cast<FakeDevice*>(handle);
        const auto found = fake.strings.find(index);
        // An index the device lacks fails with invalid_param, including 0 for an absent text.
        if (found == fake.strings.end())
            return platform::usb_code::invalid_param;
        if (const int* code = std::get_if<int>(&found->second))
            return *code;
        const std::string& text = std::get<std::string>(found->second);
        std::copy(text.begin(), text.end(), buffer.begin());
        // Returns the text length as the byte count, with no terminator written.
        return static_cast<int>(text.size());
    }
    int kernel_driver_active(platform::UsbHandle*, int interface_number) override {
        log.push_back("kernel_driver_active " + std::to_string(interface_number));
        return kernel_driver_answer;
    }
    int detach_kernel_driver(platform::UsbHandle*, int interface_number) override {
        log.push_back("detach " + std::to_string(interface_number));
        // Always fails, whatever the interface.
        return platform::usb_code::not_supported;  // Ignored by the transport.
    }
    int claim_interface(platform::UsbHandle*, int interface_number) override {
        log.push_back("claim " + std::to_string(interface_number));
        if (claim_code == platform::usb_code::success)
            claimed.push_back(interface_number);
        return claim_code;
    }
    int release_interface(platform::UsbHandle*, int interface_number) override {
        log.push_back("release " + std::to_string(interface_number));
        // Removes every occurrence, so an interface claimed twice is released at once.
        std::erase(claimed, interface_number);
        return platform::usb_code::success;
    }
    int bulk_transfer(platform::UsbHandle*, std::uint8_t endpoint, std::span<const std::uint8_t> data,
                      int& transferred, unsigned int timeout_ms) override {
        log.push_back("bulk " + std::to_string(endpoint) + " " + std::to_string(data.size()) + " " +
                      std::to_string(timeout_ms));
        transferred_bytes.assign(data.begin(), data.end());
        // A negative transfer_count reports the whole data size as sent.
        transferred = transfer_count < 0 ? static_cast<int>(data.size()) : transfer_count;
        // The code is returned even when transferred is set, so a test can report a byte count and
        // a failure together.
        return transfer_code;
    }

    // Nothing that was taken is still held.
    void expect_all_released() const {
        EXPECT_EQ(handles_open, 0);
        EXPECT_EQ(device_refs, 0);
        EXPECT_TRUE(claimed.empty());
    }

private:
    // Devices and handles are the fake device's own address under the seam's types.
    static platform::UsbDevice* as_device(FakeDevice& device) { return reinterpret_cast<platform::UsbDevice*>(&device); }
    static platform::UsbHandle* as_handle(FakeDevice& device) { return reinterpret_cast<platform::UsbHandle*>(&device); }
    static FakeDevice& of(platform::UsbDevice* device) { return *reinterpret_cast<FakeDevice*>(device); }
    bool known(platform::UsbDevice* device) const {
        // Compares the pointer against the address of each stored device.
        return std::ranges::any_of(m_devices, [&](const FakeDevice& d) { return as_device(const_cast<FakeDevice&>(d)) == device; });
    }

    std::vector<FakeDevice> m_devices;
};

}  // namespace zelv::printer
