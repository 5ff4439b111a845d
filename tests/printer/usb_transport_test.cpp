/*
 * Tests open_usb_transport over FakeUsb. The fake logs each library call in order, counts the
 * device references it hands out, and returns the codes each test sets. Opening runs init, open by
 * vendor and product ids, reading the config descriptor, choosing an OUT endpoint, checking the
 * kernel driver, and claiming the interface. Writes become bulk transfers, and destruction
 * releases the interface and then closes the handle. Every failure path must also close the handle
 * and release everything. One test runs against the real libusb, and the error-text table is
 * checked on its own.
 */
#include "src/printer/usb_transport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/printer/usb_error_text.hpp"
#include "tests/printer/fake_usb.hpp"

namespace zelv::printer {
namespace {

namespace usb_code = platform::usb_code;

constexpr std::uint16_t vendor = 0x0FE6;
constexpr std::uint16_t product = 0x811E;

// A printer with the ids and the interfaces.
std::vector<FakeDevice> printer_with(std::vector<FakeInterface> interfaces) {
    FakeDevice device = device_with(vendor, product, "Rongta", "RP80");
    device.interfaces = std::move(interfaces);
    return {device};
}

// A printer-like device: interface 0 with a bulk IN and a bulk OUT endpoint.
std::vector<FakeDevice> printer() { return printer_with({{{0, {0x81, 0x01}}}}); }

struct OpenFailureCase {
    const char* what;
    std::vector<FakeInterface> interfaces;
    // config_code fails the config descriptor read, and claim_code fails the claim. Zero lets each
    // step succeed.
    int config_code;
    int claim_code;
    const char* expected;
};

TEST(UsbTransport, EveryOpenFailureGivesItsTextAndReleasesEverything) {
    // Only the first alternate setting of the first interface is searched. An OUT endpoint in a
    // later interface or a later setting still gives "No OUT endpoint found". An unknown claim
    // code such as -42 maps to "Other error".
    const OpenFailureCase cases[] = {
        {"config descriptor unreadable", {{{0, {0x81, 0x01}}}}, usb_code::io, 0, "Input/Output Error"},
        {"no interface", {}, 0, 0, "No interface found"},
        {"interface without alternate settings", {{}}, 0, 0, "No interface descriptor"},
        {"first setting IN only, later interface with OUT",
         {{{0, {0x81, 0x82}}}, {{1, {0x02}}}}, 0, 0, "No OUT endpoint found"},
        {"first setting IN only, later setting with OUT", {{{0, {0x81}}, {0, {0x01}}}}, 0, 0,
         "No OUT endpoint found"},
        {"setting without endpoints", {{{0, {}}}}, 0, 0, "No OUT endpoint found"},
        {"claim refused", {{{0, {0x81, 0x01}}}}, 0, usb_code::busy, "Could not claim interface: Resource busy"},
        {"claim with an unknown code", {{{0, {0x81, 0x01}}}}, 0, -42, "Could not claim interface: Other error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeUsb usb(printer_with(c.interfaces));
        usb.config_code = c.config_code;
        usb.claim_code = c.claim_code;
        auto transport = open_usb_transport(usb, vendor, product);
        ASSERT_FALSE(transport);
        EXPECT_EQ(transport.error(), c.expected);
        // Even a failed open ends by closing the handle it had opened.
        EXPECT_EQ(usb.log.back(), "close");
        usb.expect_all_released();
    }
}

TEST(UsbTransport, MissingDeviceAndUnusableLibraryOpenNothing) {
    FakeUsb absent(printer());
    auto transport = open_usb_transport(absent, vendor, product + 1);
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error(), "USB 0FE6:811F bulunamadı");
    // The ids are logged in decimal: 0x0FE6 is 4070, and 0x811E+1 = 0x811F is 33055. Since nothing
    // was opened, nothing is closed. The error shows the ids as uppercase four-digit hex.
    EXPECT_EQ(absent.log, (std::vector<std::string>{"init", "open 4070:33055"}));

    FakeUsb broken(printer());
    // A failed init stops before any open, whatever ids are asked for.
    broken.init_code = usb_code::no_mem;
    transport = open_usb_transport(broken, 0x000A, 0x00FF);
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error(), "USB kullanılamıyor (libusb başlatılamadı): Insufficient memory");
    EXPECT_EQ(broken.log, (std::vector<std::string>{"init"}));
}

TEST(UsbTransport, FirstOutEndpointIsChosenWhateverItsTransferType) {
    // Interface number 3 as the setting names it; an interrupt OUT before a bulk OUT.
    FakeUsb usb(printer_with({{{3, {0x81, 0x02, 0x03}}}}));
    auto transport = open_usb_transport(usb, vendor, product);
    ASSERT_TRUE(transport) << transport.error();
    const std::vector<std::uint8_t> bytes{0x1B, 0x40, 0x41, 0x0A};
    ASSERT_TRUE((*transport)->write(bytes));
    EXPECT_EQ(usb.transferred_bytes, bytes);
    // The interface number 3 comes from the setting. The bulk entry names endpoint 2 and the
    // 4-byte length, and no detach appears with the default kernel driver answer.
    EXPECT_EQ(usb.log, (std::vector<std::string>{"init", "open 4070:33054", "kernel_driver_active 3", "claim 3", "bulk 2 4 2000"}));
    // Between open and destruction only the handle and the claim are held.
    EXPECT_EQ(usb.device_refs, 0);
    transport->reset();
    EXPECT_EQ(usb.log.back(), "close");
    // The release of interface 3 comes just before close.
    EXPECT_EQ(usb.log[usb.log.size() - 2], "release 3");
    usb.expect_all_released();
}

struct KernelDriverCase {
    int answer;
    bool detached;
};

TEST(UsbTransport, KernelDriverIsDetachedOnlyWhenReportedActive) {
    // Only an answer of 1 leads to a detach. 0 and not_supported go straight on to the claim.
    const KernelDriverCase cases[] = {{1, true}, {0, false}, {usb_code::not_supported, false}};
    for (const auto& c : cases) {
        FakeUsb usb(printer());
        usb.kernel_driver_answer = c.answer;
        auto transport = open_usb_transport(usb, vendor, product);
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
    // A timeout or an interruption counts as success when some bytes went through, and as a
    // failure when none did. A pipe error fails even when all 10 bytes were reported.
    const TransferCase cases[] = {
        {usb_code::success, 10, ""},
        {usb_code::timeout, 3, ""},
        {usb_code::interrupted, 1, ""},
        {usb_code::timeout, 0, "USB write başarısız: Operation timed out"},
        {usb_code::interrupted, 0, "USB write başarısız: System call interrupted (perhaps due to signal)"},
        {usb_code::pipe, 10, "USB write başarısız: Pipe error"},
        {usb_code::no_device, 0, "USB write başarısız: No such device (it may have been disconnected)"},
        {usb_code::other, 0, "USB write başarısız: Other error"},
    };
    for (const auto& c : cases) {
        FakeUsb usb(printer());
        usb.transfer_code = c.code;
        usb.transfer_count = c.transferred;
        auto transport = open_usb_transport(usb, vendor, product);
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
    // Codes -1 to -12 each have their own text. Anything else, including -13, -99 and 0, is "Other
    // error".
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
