#include "src/printer/usb_transport.hpp"

#include <climits>

#include <fmt/format.h>

#include "src/printer/usb_error_text.hpp"

namespace zelv::printer {
namespace {

constexpr unsigned int bulk_timeout_ms = 2000;
constexpr std::uint8_t direction_in_bit = 0x80;

// Our own text for a machine where libusb cannot start at all (no usbfs, no memory).
constexpr const char* library_unavailable_text = "USB kullanılamıyor (libusb başlatılamadı): {}";
constexpr const char* not_found_text = "USB {:04X}:{:04X} bulunamadı";
constexpr const char* no_interface_text = "No interface found";
constexpr const char* no_interface_descriptor_text = "No interface descriptor";
constexpr const char* no_out_endpoint_text = "No OUT endpoint found";
constexpr const char* claim_failed_text = "Could not claim interface: {}";
constexpr const char* write_failed_text = "USB write başarısız: {}";

struct ClaimedEndpoint {
    int interface_number;
    std::uint8_t address;
};

// Holds the device reference and its configuration descriptor while an endpoint is
// chosen, and gives both back on every way out.
class ConfigurationView {
public:
    ConfigurationView(platform::UsbLibrary& usb, libusb_device* device) : m_usb(usb), m_device(device) {}
    ConfigurationView(const ConfigurationView&) = delete;
    ConfigurationView& operator=(const ConfigurationView&) = delete;
    ~ConfigurationView() {
        if (m_config != nullptr)
            m_usb.free_config_descriptor(m_config);
        m_usb.unref_device(m_device);
    }

    int read_first() { return m_usb.get_config_descriptor(m_device, 0, &m_config); }
    const libusb_config_descriptor& config() const { return *m_config; }

private:
    platform::UsbLibrary& m_usb;
    libusb_device* m_device;
    libusb_config_descriptor* m_config = nullptr;
};

// The first OUT endpoint of the first alternate setting of the first interface,
// whatever its transfer type. Later interfaces are never looked at.
fw::Result<ClaimedEndpoint> first_out_endpoint(const libusb_config_descriptor& config) {
    if (config.bNumInterfaces == 0 || config.interface == nullptr)
        return fw::fail(no_interface_text);
    const libusb_interface& interface = config.interface[0];
    if (interface.num_altsetting <= 0 || interface.altsetting == nullptr)
        return fw::fail(no_interface_descriptor_text);
    const libusb_interface_descriptor& setting = interface.altsetting[0];
    for (int index = 0; index < setting.bNumEndpoints; ++index) {
        const std::uint8_t address = setting.endpoint[index].bEndpointAddress;
        if ((address & direction_in_bit) == 0)
            return ClaimedEndpoint{setting.bInterfaceNumber, address};
    }
    return fw::fail(no_out_endpoint_text);
}

fw::Result<ClaimedEndpoint> claim_out_endpoint(platform::UsbLibrary& usb, libusb_device_handle* handle) {
    ConfigurationView view(usb, usb.ref_device_of(handle));
    if (const int code = view.read_first(); code != LIBUSB_SUCCESS)
        return fw::fail(std::string(usb_error_text(code)));
    const ClaimedEndpoint chosen = FW_TRY(first_out_endpoint(view.config()));
    // A kernel printer driver would keep the claim from succeeding; errors here surface there.
    if (usb.kernel_driver_active(handle, chosen.interface_number) == 1)
        usb.detach_kernel_driver(handle, chosen.interface_number);
    if (const int code = usb.claim_interface(handle, chosen.interface_number); code != LIBUSB_SUCCESS)
        return fw::fail(fmt::format(claim_failed_text, usb_error_text(code)));
    return chosen;
}

}  // namespace

UsbTransport::UsbTransport(platform::UsbLibrary& usb, libusb_device_handle* handle, int interface_number,
                           std::uint8_t endpoint)
    : m_usb(usb), m_handle(handle), m_claimed_interface(interface_number), m_endpoint(endpoint) {}

UsbTransport::~UsbTransport() {
    m_usb.release_interface(m_handle, m_claimed_interface);
    m_usb.close(m_handle);
}

fw::Status UsbTransport::write(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        return fw::fail(fmt::format(write_failed_text, usb_error_text(LIBUSB_ERROR_INVALID_PARAM)));
    int transferred = 0;
    // libusb takes a mutable pointer for both directions; an OUT transfer only reads it.
    const int code = m_usb.bulk_transfer(m_handle, m_endpoint, const_cast<std::uint8_t*>(bytes.data()),
                                         static_cast<int>(bytes.size()), &transferred, bulk_timeout_ms);
    if (code == LIBUSB_SUCCESS)
        return fw::ok();
    // A transfer cut short after some bytes went out counts as sent: the printer has
    // started on them, and sending them again would print them twice.
    if ((code == LIBUSB_ERROR_TIMEOUT || code == LIBUSB_ERROR_INTERRUPTED) && transferred > 0)
        return fw::ok();
    return fw::fail(fmt::format(write_failed_text, usb_error_text(code)));
}

fw::Result<std::unique_ptr<UsbTransport>> open_usb_transport(std::uint16_t vendor_id, std::uint16_t product_id) {
    return open_usb_transport(platform::system_usb_library(), vendor_id, product_id);
}

fw::Result<std::unique_ptr<UsbTransport>> open_usb_transport(platform::UsbLibrary& usb, std::uint16_t vendor_id,
                                                              std::uint16_t product_id) {
    if (const int code = usb.init(); code != LIBUSB_SUCCESS)
        return fw::fail(fmt::format(library_unavailable_text, usb_error_text(code)));
    libusb_device_handle* handle = usb.open_device_with_vid_pid(vendor_id, product_id);
    if (handle == nullptr)
        return fw::fail(fmt::format(not_found_text, vendor_id, product_id));
    auto claimed = claim_out_endpoint(usb, handle);
    if (!claimed) {
        usb.close(handle);
        return std::move(claimed).take_failure();
    }
    return std::make_unique<UsbTransport>(usb, handle, claimed->interface_number, claimed->address);
}

}  // namespace zelv::printer
