/*
 * Implements UsbLibrary on libusb by casting the opaque UsbDevice and UsbHandle pointers to and
 * from libusb's own device and handle objects. Result codes pass through unchanged, because the
 * static assertion ties the usb_code numbering to libusb's. Descriptors are copied into plain
 * structs, so no libusb descriptor memory outlives a call. One context, created by init() under a
 * mutex and kept, serves every call that needs one. system_usb_library hands out the single
 * instance.
 */
#include <algorithm>
#include <climits>
#include <mutex>

#include <libusb-1.0/libusb.h>

#include "src/platform/usb.hpp"

namespace zelv::platform {
namespace {

// If libusb's numbering ever differed from the product's, the build would stop here instead of
// letting messages name the wrong code.
static_assert(usb_code::success == LIBUSB_SUCCESS && usb_code::io == LIBUSB_ERROR_IO &&
              usb_code::invalid_param == LIBUSB_ERROR_INVALID_PARAM && usb_code::access == LIBUSB_ERROR_ACCESS &&
              usb_code::no_device == LIBUSB_ERROR_NO_DEVICE && usb_code::not_found == LIBUSB_ERROR_NOT_FOUND &&
              usb_code::busy == LIBUSB_ERROR_BUSY && usb_code::timeout == LIBUSB_ERROR_TIMEOUT &&
              usb_code::overflow == LIBUSB_ERROR_OVERFLOW && usb_code::pipe == LIBUSB_ERROR_PIPE &&
              usb_code::interrupted == LIBUSB_ERROR_INTERRUPTED && usb_code::no_mem == LIBUSB_ERROR_NO_MEM &&
              usb_code::not_supported == LIBUSB_ERROR_NOT_SUPPORTED && usb_code::other == LIBUSB_ERROR_OTHER);

// Our opaque types are libusb's objects under another name; nothing dereferences them as ours.
libusb_device* raw(UsbDevice* device) { return reinterpret_cast<libusb_device*>(device); }
libusb_device_handle* raw(UsbHandle* handle) { return reinterpret_cast<libusb_device_handle*>(handle); }
UsbDevice* ours(libusb_device* device) { return reinterpret_cast<UsbDevice*>(device); }
UsbHandle* ours(libusb_device_handle* handle) { return reinterpret_cast<UsbHandle*>(handle); }

// Copies interfaces, alternate settings and endpoint addresses in libusb's order. Each loop also
// stops on a null array, so a count without its array gives an empty list. For example, one
// interface with two settings of one endpoint each gives interfaces[0].alt_settings of size 2,
// each with one address.
UsbConfiguration copy_of(const libusb_config_descriptor& config) {
    UsbConfiguration copy;
    for (int i = 0; i < config.bNumInterfaces && config.interface != nullptr; ++i) {
        const libusb_interface& interface = config.interface[i];
        UsbInterface& interface_copy = copy.interfaces.emplace_back();
        for (int s = 0; s < interface.num_altsetting && interface.altsetting != nullptr; ++s) {
            const libusb_interface_descriptor& setting = interface.altsetting[s];
            UsbAltSetting& setting_copy = interface_copy.alt_settings.emplace_back();
            setting_copy.interface_number = setting.bInterfaceNumber;
            for (int e = 0; e < setting.bNumEndpoints && setting.endpoint != nullptr; ++e)
                setting_copy.endpoint_addresses.push_back(setting.endpoint[e].bEndpointAddress);
        }
    }
    return copy;
}

class Libusb final : public UsbLibrary {
public:
    // Once a context exists, repeated calls return at once. A failed libusb_init leaves m_context
    // null and returns its negative code, so the next init() tries again.
    int init() override {
        std::lock_guard lock(m_mutex);
        if (m_context != nullptr)
            return LIBUSB_SUCCESS;
        return libusb_init(&m_context);
    }

    int device_list(std::vector<UsbDevice*>& devices) override {
        libusb_device** list = nullptr;
        // The count is the number of devices, or a negative libusb code that fits in an int.
        const ssize_t count = libusb_get_device_list(context(), &list);
        if (count < 0)
            return static_cast<int>(count);
        for (ssize_t i = 0; i < count; ++i)
            devices.push_back(ours(list[i]));
        // The list's references now belong to the caller: free the array alone.
        libusb_free_device_list(list, 0);
        return LIBUSB_SUCCESS;
    }
    void unref_device(UsbDevice* device) override { libusb_unref_device(raw(device)); }
    int device_descriptor(UsbDevice* device, UsbDeviceDescriptor& descriptor) override {
        libusb_device_descriptor read{};
        if (const int code = libusb_get_device_descriptor(raw(device), &read); code != LIBUSB_SUCCESS)
            return code;
        descriptor = {.vendor_id = read.idVendor,
                      .product_id = read.idProduct,
                      .manufacturer_index = read.iManufacturer,
                      .product_index = read.iProduct,
                      .serial_number_index = read.iSerialNumber};
        return LIBUSB_SUCCESS;
    }
    int config_descriptor(UsbDevice* device, std::uint8_t index, UsbConfiguration& configuration) override {
        libusb_config_descriptor* config = nullptr;
        if (const int code = libusb_get_config_descriptor(raw(device), index, &config); code != LIBUSB_SUCCESS)
            return code;
        configuration = copy_of(*config);
        libusb_free_config_descriptor(config);
        return LIBUSB_SUCCESS;
    }
    int open(UsbDevice* device, UsbHandle*& handle) override {
        libusb_device_handle* opened = nullptr;
        const int code = libusb_open(raw(device), &opened);
        // The handle is written even on failure. It is then null, because `opened` starts null, so
        // callers check the code first.
        handle = ours(opened);
        return code;
    }
    UsbHandle* open_device_with_vid_pid(std::uint16_t vendor_id, std::uint16_t product_id) override {
        return ours(libusb_open_device_with_vid_pid(context(), vendor_id, product_id));
    }
    UsbDevice* ref_device_of(UsbHandle* handle) override {
        // libusb_get_device takes no reference; the one added here is what the caller's
        // unref_device later drops.
        return ours(libusb_ref_device(libusb_get_device(raw(handle))));
    }
    void close(UsbHandle* handle) override { libusb_close(raw(handle)); }

    int string_descriptor_ascii(UsbHandle* handle, std::uint8_t index, std::span<unsigned char> buffer) override {
        // libusb takes an int length, so a buffer larger than INT_MAX is used only up to INT_MAX
        // bytes.
        return libusb_get_string_descriptor_ascii(raw(handle), index, buffer.data(),
                                                  static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX)));
    }
    int kernel_driver_active(UsbHandle* handle, int interface_number) override {
        return libusb_kernel_driver_active(raw(handle), interface_number);
    }
    int detach_kernel_driver(UsbHandle* handle, int interface_number) override {
        return libusb_detach_kernel_driver(raw(handle), interface_number);
    }
    int claim_interface(UsbHandle* handle, int interface_number) override {
        return libusb_claim_interface(raw(handle), interface_number);
    }
    int release_interface(UsbHandle* handle, int interface_number) override {
        return libusb_release_interface(raw(handle), interface_number);
    }
    int bulk_transfer(UsbHandle* handle, std::uint8_t endpoint, std::span<const std::uint8_t> data, int& transferred,
                      unsigned int timeout_ms) override {
        // Zeroed first, so it reads 0 when libusb fails before writing it. The size is cast to
        // int, which is why a transfer is limited to INT_MAX bytes.
        transferred = 0;
        // libusb takes a mutable pointer for both directions; an OUT transfer only reads it.
        return libusb_bulk_transfer(raw(handle), endpoint, const_cast<std::uint8_t*>(data.data()),
                                    static_cast<int>(data.size()), &transferred, timeout_ms);
    }

private:
    libusb_context* context() {
        // Read under the same mutex that init() writes it under; null before a successful init().
        std::lock_guard lock(m_mutex);
        return m_context;
    }

    std::mutex m_mutex;
    // Kept for the life of the process: devices opened on it may outlive any owner.
    libusb_context* m_context = nullptr;
};

}  // namespace

UsbLibrary& system_usb_library() {
    static Libusb* library = new Libusb;  // Never destroyed: no exit-time teardown race with open handles.
    return *library;
}

}  // namespace zelv::platform
