#pragma once
// The devices on the USB bus, the printer-like ones first.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/result.hpp"
#include "framework/ipc/invoke.hpp"
#include "src/platform/usb.hpp"

namespace zelv::printer {

struct UsbPrinterInfo {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
    std::optional<std::string> serial;

    bool operator==(const UsbPrinterInfo&) const = default;
};

// {"vendorId", "productId", "manufacturer", "product", "serial"}; an absent text
// leaves its key out.
fw::OrderedJson to_json(const UsbPrinterInfo& device);

// A vendor of receipt printers, or a keyword in the manufacturer or product text
// lower-cased in full.
bool is_printer_like_usb(const UsbPrinterInfo& device);

// Every device once (the same ids and texts are listed once), printer-like ones
// first, each group in the bus's order. Devices whose descriptor cannot be read
// are left out; one that cannot be opened is listed without texts.
fw::Result<std::vector<UsbPrinterInfo>> list_usb_devices(platform::UsbLibrary& usb);
fw::Result<std::vector<UsbPrinterInfo>> list_usb_devices();

}  // namespace zelv::printer
