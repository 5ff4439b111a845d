#include "src/printer/usb_transport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/printer/usb_error_text.hpp"

namespace zelv::printer {
namespace {

// Endpoint attributes (transfer type in the low bits).
constexpr std::uint8_t bulk = LIBUSB_TRANSFER_TYPE_BULK;
constexpr std::uint8_t interrupt = LIBUSB_TRANSFER_TYPE_INTERRUPT;

struct FakeEndpoint {
    std::uint8_t address;
    std::uint8_t attributes;
};
struct FakeAltSetting {
    std::uint8_t interface_number;
    std::vector<FakeEndpoint> endpoints;
};
using FakeInterface = std::vector<FakeAltSetting>;

// One device behind the libusb seam, built from a short description. It answers
// with the codes a test sets and counts every acquisition and release.
class FakeUsb final : public platform::UsbLibrary {
public:
    int init_code = LIBUSB_SUCCESS;
    bool device_present = true;
    int config_code = LIBUSB_SUCCESS;
    int kernel_driver_answer = 0;
    int claim_code = LIBUSB_SUCCESS;
    int transfer_code = LIBUSB_SUCCESS;
    int transfer_count = -1;  // Bytes reported as transferred; -1 means all.

    // What happened, in order, for the calls that matter to the tests.
    std::vector<std::string> log;
    int handles_open = 0;
    int device_refs = 0;
    int configs_held = 0;
    std::vector<int> claimed;
    std::vector<std::uint8_t> transferred_bytes;

    explicit FakeUsb(std::vector<FakeInterface> interfaces = {}) { set_interfaces(std::move(interfaces)); }

    void set_interfaces(std::vector<FakeInterface> interfaces) {
        m_endpoints.clear();
        m_settings.clear();
        m_interfaces.clear();
        for (const auto& interface : interfaces) {
            auto& settings = m_settings.emplace_back();
            for (const auto& setting : interface) {
                auto& endpoints = m_endpoints.emplace_back();
                for (const auto& endpoint : setting.endpoints) {
                    libusb_endpoint_descriptor descriptor{};
                    descriptor.bEndpointAddress = endpoint.address;
                    descriptor.bmAttributes = endpoint.attributes;
                    endpoints.push_back(descriptor);
                }
                libusb_interface_descriptor descriptor{};
                descriptor.bInterfaceNumber = setting.interface_number;
                descriptor.bNumEndpoints = static_cast<std::uint8_t>(setting.endpoints.size());
                settings.push_back(descriptor);
            }
        }
        // Pointers are taken once every vector has its final size.
        std::size_t endpoint_list = 0;
        for (auto& settings : m_settings) {
            for (auto& setting : settings)
                setting.endpoint = m_endpoints[endpoint_list++].data();
            libusb_interface interface{};
            interface.altsetting = settings.empty() ? nullptr : settings.data();
            interface.num_altsetting = static_cast<int>(settings.size());
            m_interfaces.push_back(interface);
        }
    }

    int init() override {
        log.push_back("init");
        return init_code;
    }
    libusb_device_handle* open_device_with_vid_pid(std::uint16_t vendor_id, std::uint16_t product_id) override {
        log.push_back("open " + std::to_string(vendor_id) + ":" + std::to_string(product_id));
        if (!device_present)
            return nullptr;
        ++handles_open;
        return reinterpret_cast<libusb_device_handle*>(&m_handle_token);
    }
    libusb_device* ref_device_of(libusb_device_handle* handle) override {
        EXPECT_EQ(handle, reinterpret_cast<libusb_device_handle*>(&m_handle_token));
        ++device_refs;
        return reinterpret_cast<libusb_device*>(&m_device_token);
    }
    void unref_device(libusb_device* device) override {
        EXPECT_EQ(device, reinterpret_cast<libusb_device*>(&m_device_token));
        --device_refs;
    }
    int get_config_descriptor(libusb_device*, std::uint8_t index, libusb_config_descriptor** config) override {
        EXPECT_EQ(index, 0);
        if (config_code != LIBUSB_SUCCESS)
            return config_code;
        auto* descriptor = new libusb_config_descriptor{};
        descriptor->bNumInterfaces = static_cast<std::uint8_t>(m_interfaces.size());
        descriptor->interface = m_interfaces.empty() ? nullptr : m_interfaces.data();
        *config = descriptor;
        ++configs_held;
        return LIBUSB_SUCCESS;
    }
    void free_config_descriptor(libusb_config_descriptor* config) override {
        delete config;
        --configs_held;
    }
    int kernel_driver_active(libusb_device_handle*, int interface_number) override {
        log.push_back("kernel_driver_active " + std::to_string(interface_number));
        return kernel_driver_answer;
    }
    int detach_kernel_driver(libusb_device_handle*, int interface_number) override {
        log.push_back("detach " + std::to_string(interface_number));
        return LIBUSB_ERROR_NOT_SUPPORTED;  // Ignored by the transport.
    }
    int claim_interface(libusb_device_handle*, int interface_number) override {
        log.push_back("claim " + std::to_string(interface_number));
        if (claim_code == LIBUSB_SUCCESS)
            claimed.push_back(interface_number);
        return claim_code;
    }
    int release_interface(libusb_device_handle*, int interface_number) override {
        log.push_back("release " + std::to_string(interface_number));
        std::erase(claimed, interface_number);
        return LIBUSB_SUCCESS;
    }
    void close(libusb_device_handle* handle) override {
        EXPECT_EQ(handle, reinterpret_cast<libusb_device_handle*>(&m_handle_token));
        log.push_back("close");
        --handles_open;
    }
    int bulk_transfer(libusb_device_handle*, std::uint8_t endpoint, std::uint8_t* data, int length, int* transferred,
                      unsigned int timeout_ms) override {
        log.push_back("bulk " + std::to_string(endpoint) + " " + std::to_string(length) + " " +
                      std::to_string(timeout_ms));
        transferred_bytes.assign(data, data + length);
        *transferred = transfer_count < 0 ? length : transfer_count;
        return transfer_code;
    }

    // Nothing the transport took is still held.
    void expect_all_released() const {
        EXPECT_EQ(handles_open, 0);
        EXPECT_EQ(device_refs, 0);
        EXPECT_EQ(configs_held, 0);
        EXPECT_TRUE(claimed.empty());
    }

private:
    int m_handle_token = 0;
    int m_device_token = 0;
    std::vector<std::vector<libusb_endpoint_descriptor>> m_endpoints;
    std::vector<std::vector<libusb_interface_descriptor>> m_settings;
    std::vector<libusb_interface> m_interfaces;
};

// A printer-like device: interface 0 with a bulk IN and a bulk OUT endpoint.
std::vector<FakeInterface> printer_interfaces() { return {{{0, {{0x81, bulk}, {0x01, bulk}}}}}; }

struct OpenFailureCase {
    const char* what;
    std::vector<FakeInterface> interfaces;
    int config_code;
    int claim_code;
    const char* expected;
};

TEST(UsbTransport, EveryOpenFailureGivesItsTextAndReleasesEverything) {
    const OpenFailureCase cases[] = {
        {"config descriptor unreadable", printer_interfaces(), LIBUSB_ERROR_IO, 0, "Input/Output Error"},
        {"no interface", {}, 0, 0, "No interface found"},
        {"interface without alternate settings", {{}}, 0, 0, "No interface descriptor"},
        {"first setting IN only, later interface with OUT",
         {{{0, {{0x81, bulk}, {0x82, interrupt}}}}, {{1, {{0x02, bulk}}}}}, 0, 0, "No OUT endpoint found"},
        {"first setting IN only, later setting with OUT", {{{0, {{0x81, bulk}}}, {0, {{0x01, bulk}}}}}, 0, 0,
         "No OUT endpoint found"},
        {"setting without endpoints", {{{0, {}}}}, 0, 0, "No OUT endpoint found"},
        {"claim refused", printer_interfaces(), 0, LIBUSB_ERROR_BUSY, "Could not claim interface: Resource busy"},
        {"claim with an unknown code", printer_interfaces(), 0, -42, "Could not claim interface: Other error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeUsb usb(c.interfaces);
        usb.config_code = c.config_code;
        usb.claim_code = c.claim_code;
        auto transport = open_usb_transport(usb, 0x0FE6, 0x811E);
        ASSERT_FALSE(transport);
        EXPECT_EQ(transport.error(), c.expected);
        EXPECT_EQ(usb.log.back(), "close");
        usb.expect_all_released();
    }
}

TEST(UsbTransport, MissingDeviceAndUnusableLibraryOpenNothing) {
    FakeUsb absent(printer_interfaces());
    absent.device_present = false;
    auto transport = open_usb_transport(absent, 0x0FE6, 0x811E);
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error(), "USB 0FE6:811E bulunamadı");
    EXPECT_EQ(absent.log, (std::vector<std::string>{"init", "open 4070:33054"}));

    FakeUsb broken(printer_interfaces());
    broken.init_code = LIBUSB_ERROR_NO_MEM;
    transport = open_usb_transport(broken, 0x000A, 0x00FF);
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error(), "USB kullanılamıyor (libusb başlatılamadı): Insufficient memory");
    EXPECT_EQ(broken.log, (std::vector<std::string>{"init"}));
}

TEST(UsbTransport, FirstOutEndpointIsChosenWhateverItsTransferType) {
    // Interface number 3 as the setting names it; an interrupt OUT before a bulk OUT.
    FakeUsb usb({{{3, {{0x81, bulk}, {0x02, interrupt}, {0x03, bulk}}}}});
    auto transport = open_usb_transport(usb, 1, 2);
    ASSERT_TRUE(transport) << transport.error();
    const std::vector<std::uint8_t> bytes{0x1B, 0x40, 0x41, 0x0A};
    ASSERT_TRUE((*transport)->write(bytes));
    EXPECT_EQ(usb.transferred_bytes, bytes);
    EXPECT_EQ(usb.log, (std::vector<std::string>{"init", "open 1:2", "kernel_driver_active 3", "claim 3", "bulk 2 4 2000"}));
    // Between open and destruction only the handle and the claim are held.
    EXPECT_EQ(usb.device_refs, 0);
    EXPECT_EQ(usb.configs_held, 0);
    transport->reset();
    EXPECT_EQ(usb.log.back(), "close");
    EXPECT_EQ(usb.log[usb.log.size() - 2], "release 3");
    usb.expect_all_released();
}

struct KernelDriverCase {
    int answer;
    bool detached;
};

TEST(UsbTransport, KernelDriverIsDetachedOnlyWhenReportedActive) {
    const KernelDriverCase cases[] = {{1, true}, {0, false}, {LIBUSB_ERROR_NOT_SUPPORTED, false}};
    for (const auto& c : cases) {
        FakeUsb usb(printer_interfaces());
        usb.kernel_driver_answer = c.answer;
        auto transport = open_usb_transport(usb, 1, 2);
        ASSERT_TRUE(transport) << c.answer << ": " << transport.error();
        const bool detached = std::find(usb.log.begin(), usb.log.end(), "detach 0") != usb.log.end();
        EXPECT_EQ(detached, c.detached) << c.answer;
    }
}

struct TransferCase {
    int code;
    int transferred;
    const char* expected;  // Empty for success.
};

TEST(UsbTransport, TransferOutcomes) {
    const TransferCase cases[] = {
        {LIBUSB_SUCCESS, 10, ""},
        {LIBUSB_ERROR_TIMEOUT, 3, ""},
        {LIBUSB_ERROR_INTERRUPTED, 1, ""},
        {LIBUSB_ERROR_TIMEOUT, 0, "USB write başarısız: Operation timed out"},
        {LIBUSB_ERROR_INTERRUPTED, 0, "USB write başarısız: System call interrupted (perhaps due to signal)"},
        {LIBUSB_ERROR_PIPE, 10, "USB write başarısız: Pipe error"},
        {LIBUSB_ERROR_NO_DEVICE, 0, "USB write başarısız: No such device (it may have been disconnected)"},
        {LIBUSB_ERROR_OTHER, 0, "USB write başarısız: Other error"},
    };
    for (const auto& c : cases) {
        FakeUsb usb(printer_interfaces());
        usb.transfer_code = c.code;
        usb.transfer_count = c.transferred;
        auto transport = open_usb_transport(usb, 1, 2);
        ASSERT_TRUE(transport) << transport.error();
        const auto written = (*transport)->write(std::vector<std::uint8_t>(10, 0x20));
        if (*c.expected == '\0') {
            EXPECT_TRUE(written) << c.code << "/" << c.transferred << ": " << written.error();
        } else {
            ASSERT_FALSE(written) << c.code << "/" << c.transferred;
            EXPECT_EQ(written.error(), c.expected);
        }
        transport->reset();
        usb.expect_all_released();
    }
}

TEST(UsbTransport, RealLibusbReportsAnAbsentPrinter) {
    // The test machines' kernel has no USB: libusb starts and lists no device.
    auto transport = open_usb_transport(0x0FE6, 0x811E);
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error(), "USB 0FE6:811E bulunamadı");
}

struct ErrorTextCase {
    int code;
    const char* text;
};

TEST(UsbErrorText, NamesEveryLibusbCode) {
    const ErrorTextCase cases[] = {
        {-1, "Input/Output Error"},
        {-2, "Invalid parameter"},
        {-3, "Access denied (insufficient permissions)"},
        {-4, "No such device (it may have been disconnected)"},
        {-5, "Entity not found"},
        {-6, "Resource busy"},
        {-7, "Operation timed out"},
        {-8, "Overflow"},
        {-9, "Pipe error"},
        {-10, "System call interrupted (perhaps due to signal)"},
        {-11, "Insufficient memory"},
        {-12, "Operation not supported or unimplemented on this platform"},
        {-99, "Other error"},
        {-13, "Other error"},
        {0, "Other error"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(usb_error_text(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace zelv::printer
