#pragma once
// Printers on the USB bus, written with one bulk transfer to their first OUT endpoint.

#include <cstdint>
#include <memory>

#include "src/platform/usb.hpp"
#include "src/printer/transport.hpp"

namespace zelv::printer {

class UsbTransport final : public PrinterTransport {
public:
    UsbTransport(platform::UsbLibrary& usb, platform::UsbHandle* handle, int interface_number, std::uint8_t endpoint);
    UsbTransport(const UsbTransport&) = delete;
    UsbTransport& operator=(const UsbTransport&) = delete;
    ~UsbTransport() override;

    fw::Status write(std::span<const std::uint8_t> bytes) override;
    void finish() override {}

private:
    platform::UsbLibrary& m_usb;
    platform::UsbHandle* m_handle;
    int m_claimed_interface;
    std::uint8_t m_endpoint;
};

// The first device with the ids, on libusb itself.
fw::Result<std::unique_ptr<UsbTransport>> open_usb_transport(std::uint16_t vendor_id, std::uint16_t product_id);
fw::Result<std::unique_ptr<UsbTransport>> open_usb_transport(platform::UsbLibrary& usb, std::uint16_t vendor_id,
                                                              std::uint16_t product_id);

}  // namespace zelv::printer
