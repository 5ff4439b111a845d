/*
 * Opens a USB printer by vendor and product id through a UsbLibrary, claims the interface holding
 * its first OUT endpoint, and writes each buffer as one bulk transfer. open_usb_transport starts
 * the library and opens the device, then claim_out_endpoint reads the first configuration, picks
 * the endpoint, detaches a kernel driver if one is active and claims the interface. UsbTransport
 * then holds the handle and the claim; the destructor releases the interface and closes the
 * handle. The library reference must outlive the transport.
 */
#include "src/printer/usb_transport.hpp"

#include <climits>

#include <fmt/format.h>

#include "src/printer/usb_error_text.hpp"

namespace zelv::printer {
namespace {

namespace usb_code = platform::usb_code;

// Bounds each bulk transfer. In a USB endpoint address the high bit set marks an IN endpoint.
constexpr unsigned int bulk_timeout_ms = 2000;
constexpr std::uint8_t direction_in_bit = 0x80;

// Our own text for a machine where libusb cannot start at all (no usbfs, no memory).
constexpr std::string_view library_unavailable_text = "USB kullanılamıyor (libusb başlatılamadı): {}";
constexpr std::string_view not_found_text = "USB {:04X}:{:04X} bulunamadı";
constexpr std::string_view no_interface_text = "No interface found";
constexpr std::string_view no_interface_descriptor_text = "No interface descriptor";
constexpr std::string_view no_out_endpoint_text = "No OUT endpoint found";
constexpr std::string_view claim_failed_text = "Could not claim interface: {}";
constexpr std::string_view write_failed_text = "USB write başarısız: {}";

// Carries the choice from claim_out_endpoint to the transport's constructor.
struct ClaimedEndpoint {
    int interface_number;
    std::uint8_t address;
};

// The first OUT endpoint of the first alternate setting of the first interface,
// whatever its transfer type. Later interfaces are never looked at.
fw::Result<ClaimedEndpoint> first_out_endpoint(const platform::UsbConfiguration& config) {
    if (config.interfaces.empty())
        return fw::fail(no_interface_text);
    const platform::UsbInterface& interface = config.interfaces.front();
    if (interface.alt_settings.empty())
        return fw::fail(no_interface_descriptor_text);
    const platform::UsbAltSetting& setting = interface.alt_settings.front();
    // Endpoints are taken in descriptor order: with 0x81 and 0x02, 0x81 is skipped as IN and 0x02
    // is chosen.
    for (const std::uint8_t address : setting.endpoint_addresses)
        if ((address & direction_in_bit) == 0)
            return ClaimedEndpoint{setting.interface_number, address};
    return fw::fail(no_out_endpoint_text);
}

fw::Result<ClaimedEndpoint> claim_out_endpoint(platform::UsbLibrary& usb, platform::UsbHandle* handle) {
    platform::UsbConfiguration config;
    {
        // The braces end the device reference's lifetime as soon as the descriptor has been read.
        const platform::UsbDeviceReference device(usb, usb.ref_device_of(handle));
        if (const int code = usb.config_descriptor(device.get(), 0, config); code != usb_code::success)
            return fw::fail(std::string(usb_error_text(code)));
    }
    const ClaimedEndpoint chosen = FW_TRY(first_out_endpoint(config));
    // A kernel printer driver would keep the claim from succeeding; errors here surface there.
    if (usb.kernel_driver_active(handle, chosen.interface_number) == 1)
        usb.detach_kernel_driver(handle, chosen.interface_number);
    // On a failed claim the handle stays open; open_usb_transport closes it.
    if (const int code = usb.claim_interface(handle, chosen.interface_number); code != usb_code::success)
        return fw::fail(fmt::format(claim_failed_text, usb_error_text(code)));
    return chosen;
}

}  // namespace

UsbTransport::UsbTransport(platform::UsbLibrary& usb, platform::UsbHandle* handle, int interface_number,
                           std::uint8_t endpoint)
    : m_usb(usb), m_handle(handle), m_claimed_interface(interface_number), m_endpoint(endpoint) {}

UsbTransport::~UsbTransport() {
    // The interface is released while the handle is still open, then the handle is closed.
    m_usb.release_interface(m_handle, m_claimed_interface);
    m_usb.close(m_handle);
}

fw::Status UsbTransport::write(std::span<const std::uint8_t> bytes) {
    // The transfer length reaches the library as an int, so a larger buffer is refused up front
    // with the invalid-parameter text.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return fw::fail(fmt::format(write_failed_text, usb_error_text(usb_code::invalid_param)));
    // Starts at 0, so a failure that reports no count is read as nothing sent.
    int transferred = 0;
    const int code = m_usb.bulk_transfer(m_handle, m_endpoint, bytes, transferred, bulk_timeout_ms);
    if (code == usb_code::success)
        return fw::ok();
    // A transfer cut short after some bytes went out counts as sent: the printer has
    // started on them, and sending them again would print them twice.
    if ((code == usb_code::timeout || code == usb_code::interrupted) && transferred > 0)
        return fw::ok();
    // Any other failure, or a time-out with no byte out, fails with the library's text; for
    // example a time-out with transferred 0 gives "Operation timed out".
    return fw::fail(fmt::format(write_failed_text, usb_error_text(code)));
}

fw::Result<std::unique_ptr<UsbTransport>> open_usb_transport(std::uint16_t vendor_id, std::uint16_t product_id) {
    // The overload taking a UsbLibrary lets a caller supply another implementation of the same
    // calls.
    return open_usb_transport(platform::system_usb_library(), vendor_id, product_id);
}

fw::Result<std::unique_ptr<UsbTransport>> open_usb_transport(platform::UsbLibrary& usb, std::uint16_t vendor_id,
                                                              std::uint16_t product_id) {
    // The library is started on each open, and if that fails nothing else is tried.
    if (const int code = usb.init(); code != usb_code::success)
        return fw::fail(fmt::format(library_unavailable_text, usb_error_text(code)));
    platform::UsbHandle* handle = usb.open_device_with_vid_pid(vendor_id, product_id);
    // The ids appear as four upper-case hex digits, so 0x1A2B and 0x0001 read "1A2B:0001".
    if (handle == nullptr)
        return fw::fail(fmt::format(not_found_text, vendor_id, product_id));
    auto claimed = claim_out_endpoint(usb, handle);
    if (!claimed) {
        // No transport owns the handle yet, so it is closed here; no interface was claimed, so
        // there is nothing to release.
        usb.close(handle);
        return std::move(claimed).take_failure();
    }
    // From here the transport owns both the handle and the claimed interface.
    return std::make_unique<UsbTransport>(usb, handle, claimed->interface_number, claimed->address);
}

}  // namespace zelv::printer
