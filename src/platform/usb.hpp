#pragma once
// The USB bus as the product uses it: list the devices and read their descriptors
// and strings, or open one printer, claim its interface and send bulk transfers.
// The library's own types stay behind this interface, so that enumeration,
// descriptor choice, transfer outcomes and every release can be tested with a fake
// bus.

#include <cstdint>
#include <span>
#include <vector>

namespace zelv::platform {

// Result codes in the USB library's numbering: 0 is success and every failure is
// negative. The numbers matter: the messages name each code by them.
namespace usb_code {
inline constexpr int success = 0;
inline constexpr int io = -1;
inline constexpr int invalid_param = -2;
inline constexpr int access = -3;
inline constexpr int no_device = -4;
inline constexpr int not_found = -5;
inline constexpr int busy = -6;
inline constexpr int timeout = -7;
inline constexpr int overflow = -8;
inline constexpr int pipe = -9;
inline constexpr int interrupted = -10;
inline constexpr int no_mem = -11;
inline constexpr int not_supported = -12;
inline constexpr int other = -99;
}  // namespace usb_code

// A device on the bus; it lives while someone holds a reference to it.
struct UsbDevice;
// An opened device.
struct UsbHandle;

// The fields of a device descriptor that the product reads. A string index of 0
// means the device has no such string.
struct UsbDeviceDescriptor {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::uint8_t manufacturer_index = 0;
    std::uint8_t product_index = 0;
    std::uint8_t serial_number_index = 0;
};

// A configuration descriptor as far as the product reads it: the interfaces in
// order, each with its alternate settings in order, each naming its interface
// number and the addresses of its endpoints in order.
struct UsbAltSetting {
    std::uint8_t interface_number = 0;
    std::vector<std::uint8_t> endpoint_addresses;
};
struct UsbInterface {
    std::vector<UsbAltSetting> alt_settings;
};
struct UsbConfiguration {
    std::vector<UsbInterface> interfaces;
};

class UsbLibrary {
public:
    virtual ~UsbLibrary() = default;

    // Makes sure the process-wide context exists: success, or the code of the
    // failed initialisation. Every other call needs a successful init() first.
    virtual int init() = 0;

    // Every device of the bus in the library's order, each with a reference that
    // the caller drops with `unref_device`; or a failure code.
    virtual int device_list(std::vector<UsbDevice*>& devices) = 0;
    virtual void unref_device(UsbDevice* device) = 0;
    virtual int device_descriptor(UsbDevice* device, UsbDeviceDescriptor& descriptor) = 0;
    virtual int config_descriptor(UsbDevice* device, std::uint8_t index, UsbConfiguration& configuration) = 0;
    // Opens the device; `close` gives the handle back.
    virtual int open(UsbDevice* device, UsbHandle*& handle) = 0;
    // The first device with the ids, opened; null when none matches.
    virtual UsbHandle* open_device_with_vid_pid(std::uint16_t vendor_id, std::uint16_t product_id) = 0;
    // The handle's device with a reference taken; `unref_device` drops it.
    virtual UsbDevice* ref_device_of(UsbHandle* handle) = 0;
    virtual void close(UsbHandle* handle) = 0;

    // String descriptor `index` in ASCII, written into `buffer`: the number of
    // bytes written, or a failure code.
    virtual int string_descriptor_ascii(UsbHandle* handle, std::uint8_t index, std::span<unsigned char> buffer) = 0;
    virtual int kernel_driver_active(UsbHandle* handle, int interface_number) = 0;
    virtual int detach_kernel_driver(UsbHandle* handle, int interface_number) = 0;
    virtual int claim_interface(UsbHandle* handle, int interface_number) = 0;
    virtual int release_interface(UsbHandle* handle, int interface_number) = 0;
    // One bulk OUT transfer of `data` (at most INT_MAX bytes) to `endpoint`; the
    // bytes that went out are left in `transferred` whatever the code.
    virtual int bulk_transfer(UsbHandle* handle, std::uint8_t endpoint, std::span<const std::uint8_t> data,
                              int& transferred, unsigned int timeout_ms) = 0;
};

// Drops one reference to a device when it goes out of scope.
class UsbDeviceReference {
public:
    UsbDeviceReference(UsbLibrary& usb, UsbDevice* device) : m_usb(usb), m_device(device) {}
    UsbDeviceReference(const UsbDeviceReference&) = delete;
    UsbDeviceReference& operator=(const UsbDeviceReference&) = delete;
    ~UsbDeviceReference() { m_usb.unref_device(m_device); }

    UsbDevice* get() const { return m_device; }

private:
    UsbLibrary& m_usb;
    UsbDevice* m_device;
};

// libusb itself, on one process-wide context created on first use and kept. A failed
// initialisation is tried again on the next use.
UsbLibrary& system_usb_library();

}  // namespace zelv::platform
