#pragma once
// The handful of libusb 1.0 calls the product makes, behind one interface so that
// descriptor choice, transfer outcomes and every release can be tested with a fake
// device. Calls take and give libusb's own types and codes.

#include <cstdint>

#include <libusb-1.0/libusb.h>

namespace zelv::platform {

class UsbLibrary {
public:
    virtual ~UsbLibrary() = default;

    // Makes sure the process-wide context exists: LIBUSB_SUCCESS, or the code of the
    // failed libusb_init.
    virtual int init() = 0;
    // The first device with the ids, opened; null when none matches. Only after a
    // successful init().
    virtual libusb_device_handle* open_device_with_vid_pid(std::uint16_t vendor_id, std::uint16_t product_id) = 0;
    // The handle's device with a reference taken; `unref_device` drops it.
    virtual libusb_device* ref_device_of(libusb_device_handle* handle) = 0;
    virtual void unref_device(libusb_device* device) = 0;
    virtual int get_config_descriptor(libusb_device* device, std::uint8_t index,
                                      libusb_config_descriptor** config) = 0;
    virtual void free_config_descriptor(libusb_config_descriptor* config) = 0;
    virtual int kernel_driver_active(libusb_device_handle* handle, int interface_number) = 0;
    virtual int detach_kernel_driver(libusb_device_handle* handle, int interface_number) = 0;
    virtual int claim_interface(libusb_device_handle* handle, int interface_number) = 0;
    virtual int release_interface(libusb_device_handle* handle, int interface_number) = 0;
    virtual void close(libusb_device_handle* handle) = 0;
    virtual int bulk_transfer(libusb_device_handle* handle, std::uint8_t endpoint, std::uint8_t* data, int length,
                              int* transferred, unsigned int timeout_ms) = 0;
};

// libusb itself, on one process-wide context created on first use and kept. A failed
// initialisation is tried again on the next use.
UsbLibrary& system_usb_library();

}  // namespace zelv::platform
