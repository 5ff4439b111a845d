/*
 * Enumerates the USB bus through a UsbLibrary. For each device it reads the descriptor ids and,
 * when the device opens, its manufacturer, product and serial strings. Exact duplicates are
 * dropped and printer-like devices are moved to the front. A device is printer-like when its
 * vendor id is in a fixed table or when its manufacturer or product text holds a keyword. Each
 * opened handle is closed by OpenedDevice, and each device is held by a UsbDeviceReference while
 * it is described.
 */
#include "src/printer/discovery_usb.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "framework/base/unicode_text.hpp"
#include "src/printer/usb_error_text.hpp"

namespace zelv::printer {
namespace {

namespace usb_code = platform::usb_code;

constexpr std::string_view init_failed_text = "libusb init failed: {}";
// Capacity of the buffer a string descriptor is read into; a returned text never holds more bytes
// than this.
constexpr std::size_t string_buffer_size = 255;

constexpr std::array<std::uint16_t, 16> printer_usb_vendor_ids{0x04B8, 0x0519, 0x1504, 0x0DD4, 0x1D90, 0x154F,
                                                               0x2E57, 0x08F0, 0x1ECA, 0x20D1, 0x0483, 0x067B,
                                                               0x0FE6, 0x10C4, 0x0403, 0x1A86};
constexpr std::array<std::string_view, 8> printer_usb_keywords{"print",   "printer", "pos",    "receipt",
                                                               "thermal", "fiscal",  "yazici", "yazıcı"};

// Gives the handle back on every way out.
class OpenedDevice {
public:
    OpenedDevice(platform::UsbLibrary& usb, platform::UsbHandle* handle) : m_usb(usb), m_handle(handle) {}
    // Copies are deleted so that each handle is closed by exactly one destructor.
    OpenedDevice(const OpenedDevice&) = delete;
    OpenedDevice& operator=(const OpenedDevice&) = delete;
    ~OpenedDevice() { m_usb.close(m_handle); }

    // The string at `index`; none for index 0, a failed read or an empty text.
    std::optional<std::string> text(std::uint8_t index) const {
        // In a USB device descriptor, string index 0 means the device has no such string, so
        // nothing is read.
        if (index == 0)
            return std::nullopt;
        std::array<unsigned char, string_buffer_size> buffer{};
        const int length = m_usb.string_descriptor_ascii(m_handle, index, buffer);
        if (length <= 0)
            return std::nullopt;
        // The reported length is clamped to the buffer, so a length above 255 cannot read past its
        // end.
        const std::size_t size = std::min<std::size_t>(static_cast<std::size_t>(length), buffer.size());
        return std::string(reinterpret_cast<const char*>(buffer.data()), size);
    }

private:
    platform::UsbLibrary& m_usb;
    platform::UsbHandle* m_handle;
};

// The device's ids and texts; none when its descriptor cannot be read.
std::optional<UsbPrinterInfo> describe(platform::UsbLibrary& usb, platform::UsbDevice* device) {
    platform::UsbDeviceDescriptor descriptor;
    if (usb.device_descriptor(device, descriptor) != usb_code::success)
        return std::nullopt;
    UsbPrinterInfo info{.vendor_id = descriptor.vendor_id, .product_id = descriptor.product_id};
    platform::UsbHandle* handle = nullptr;
    // No OpenedDevice is built when open fails, so close is only ever called on a handle that open
    // returned.
    if (usb.open(device, handle) != usb_code::success)
        return info;
    const OpenedDevice opened(usb, handle);
    info.manufacturer = opened.text(descriptor.manufacturer_index);
    info.product = opened.text(descriptor.product_index);
    info.serial = opened.text(descriptor.serial_number_index);
    return info;
}

bool holds_printer_keyword(const std::optional<std::string>& text) {
    if (!text)
        return false;
    const std::string lowered = fw::to_lower_root(*text);
    return std::ranges::any_of(printer_usb_keywords,
                               [&](std::string_view keyword) { return lowered.find(keyword) != std::string::npos; });
}

}  // namespace

fw::OrderedJson to_json(const UsbPrinterInfo& device) {
    fw::OrderedJson json = fw::OrderedJson::object();
    json["vendorId"] = device.vendor_id;
    json["productId"] = device.product_id;
    if (device.manufacturer)
        json["manufacturer"] = *device.manufacturer;
    if (device.product)
        json["product"] = *device.product;
    if (device.serial)
        json["serial"] = *device.serial;
    return json;
}

// Only the manufacturer and product texts are searched; the serial text is never matched against
// the keywords.
bool is_printer_like_usb(const UsbPrinterInfo& device) {
    return std::ranges::find(printer_usb_vendor_ids, device.vendor_id) != printer_usb_vendor_ids.end() ||
           holds_printer_keyword(device.manufacturer) || holds_printer_keyword(device.product);
}

fw::Result<std::vector<UsbPrinterInfo>> list_usb_devices(platform::UsbLibrary& usb) {
    int code = usb.init();
    std::vector<platform::UsbDevice*> devices;
    // The device list is asked for only after init succeeds. A failure of either step gives the
    // same message with the library's error text.
    if (code == usb_code::success)
        code = usb.device_list(devices);
    if (code != usb_code::success)
        return fw::fail(fmt::format(init_failed_text, usb_error_text(code)));

    std::vector<UsbPrinterInfo> listed;
    for (platform::UsbDevice* device : devices) {
        // One reference object per device, alive for this iteration while the device is described.
        const platform::UsbDeviceReference reference(usb, device);
        auto info = describe(usb, device);
        // The five fields are the key: a device seen twice with the same ids and texts is one.
        if (info && std::ranges::find(listed, *info) == listed.end())
            listed.push_back(std::move(*info));
    }
    // The partition is stable, so both groups keep the bus's order. For example, [A, P, B, Q] with
    // P and Q printer-like becomes [P, Q, A, B].
    std::ranges::stable_partition(listed, is_printer_like_usb);
    return listed;
}

fw::Result<std::vector<UsbPrinterInfo>> list_usb_devices() { return list_usb_devices(platform::system_usb_library()); }

}  // namespace zelv::printer
