#include <mutex>

#include "src/platform/usb.hpp"

namespace zelv::platform {
namespace {

class Libusb final : public UsbLibrary {
public:
    int init() override {
        std::lock_guard lock(m_mutex);
        if (m_context != nullptr)
            return LIBUSB_SUCCESS;
        return libusb_init(&m_context);
    }
    libusb_device_handle* open_device_with_vid_pid(std::uint16_t vendor_id, std::uint16_t product_id) override {
        return libusb_open_device_with_vid_pid(context(), vendor_id, product_id);
    }
    libusb_device* ref_device_of(libusb_device_handle* handle) override {
        return libusb_ref_device(libusb_get_device(handle));
    }
    void unref_device(libusb_device* device) override { libusb_unref_device(device); }
    int get_config_descriptor(libusb_device* device, std::uint8_t index, libusb_config_descriptor** config) override {
        return libusb_get_config_descriptor(device, index, config);
    }
    void free_config_descriptor(libusb_config_descriptor* config) override { libusb_free_config_descriptor(config); }
    int kernel_driver_active(libusb_device_handle* handle, int interface_number) override {
        return libusb_kernel_driver_active(handle, interface_number);
    }
    int detach_kernel_driver(libusb_device_handle* handle, int interface_number) override {
        return libusb_detach_kernel_driver(handle, interface_number);
    }
    int claim_interface(libusb_device_handle* handle, int interface_number) override {
        return libusb_claim_interface(handle, interface_number);
    }
    int release_interface(libusb_device_handle* handle, int interface_number) override {
        return libusb_release_interface(handle, interface_number);
    }
    void close(libusb_device_handle* handle) override { libusb_close(handle); }
    int bulk_transfer(libusb_device_handle* handle, std::uint8_t endpoint, std::uint8_t* data, int length,
                      int* transferred, unsigned int timeout_ms) override {
        return libusb_bulk_transfer(handle, endpoint, data, length, transferred, timeout_ms);
    }

private:
    libusb_context* context() {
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
