/*
 * Tests list_usb_devices and is_printer_like_usb against FakeUsb buses. The cases cover ordering
 * with printer-like devices first, de-duplication on all five identity fields, devices whose
 * descriptors, open or strings fail, and failures to start or list. Each listing ends with
 * expect_all_released, so every handle, device reference and claim taken while listing must be
 * given back. JSON leaves out absent text fields, and the expected strings rely on that.
 */
#include "src/printer/discovery_usb.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/printer/fake_usb.hpp"

namespace zelv::printer {
namespace {

namespace usb_code = platform::usb_code;

// Serialises each device, so comparisons cover which fields are present as well as their values.
std::vector<std::string> json_of(const std::vector<UsbPrinterInfo>& devices) {
    std::vector<std::string> texts;
    for (const auto& device : devices)
        texts.push_back(to_json(device).dump());
    return texts;
}

// JSON shows ids in decimal: 0x1234 is 4660 and 0x04B8 is 1208.
TEST(UsbDevices, PrinterLikeFirstEachGroupInBusOrder) {
    FakeUsb usb({
        device_with(0x1234, 0x0001, "Acme", "Wireless Receiver"),
        device_with(0x1234, 0x0002, std::nullopt, "Thermal Receipt Printer"),
        device_with(0x046D, 0xC52B, "Logitech", "USB Receiver", "A1"),
        device_with(0x04B8, 0x0202, std::nullopt, std::nullopt),
        device_with(0x1234, 0x0003, "KASA YAZICI", std::nullopt),
    });
    auto devices = list_usb_devices(usb);
    ASSERT_TRUE(devices) << devices.error();
    // Three printer-like entries come first: one by product text, one by vendor id alone with no
    // strings, one by manufacturer text. The other two follow in bus order.
    EXPECT_EQ(json_of(*devices), (std::vector<std::string>{
                                     R"({"vendorId":4660,"productId":2,"product":"Thermal Receipt Printer"})",
                                     R"({"vendorId":1208,"productId":514})",
                                     R"({"vendorId":4660,"productId":3,"manufacturer":"KASA YAZICI"})",
                                     R"({"vendorId":4660,"productId":1,"manufacturer":"Acme","product":"Wireless Receiver"})",
                                     R"({"vendorId":1133,"productId":50475,"manufacturer":"Logitech","product":"USB Receiver","serial":"A1"})",
                                 }));
    usb.expect_all_released();
}

TEST(UsbDevices, TheFiveFieldsTogetherAreTheKey) {
    // The first two entries are identical and collapse to one. Serials S1 and S2 differ, so both
    // stay, and the repeated S1 is dropped. The missing product makes the last entry a distinct
    // key, so six entries give four, each at its first position.
    FakeUsb usb({
        device_with(0x0FE6, 0x811E, "Rongta", "RP80"),
        device_with(0x0FE6, 0x811E, "Rongta", "RP80"),
        device_with(0x0FE6, 0x811E, "Rongta", "RP80", "S1"),
        device_with(0x0FE6, 0x811E, "Rongta", "RP80", "S2"),
        device_with(0x0FE6, 0x811E, "Rongta", "RP80", "S1"),
        device_with(0x0FE6, 0x811E, "Rongta", std::nullopt),
    });
    auto devices = list_usb_devices(usb);
    ASSERT_TRUE(devices) << devices.error();
    EXPECT_EQ(json_of(*devices), (std::vector<std::string>{
                                     R"({"vendorId":4070,"productId":33054,"manufacturer":"Rongta","product":"RP80"})",
                                     R"({"vendorId":4070,"productId":33054,"manufacturer":"Rongta","product":"RP80","serial":"S1"})",
                                     R"({"vendorId":4070,"productId":33054,"manufacturer":"Rongta","product":"RP80","serial":"S2"})",
                                     R"({"vendorId":4070,"productId":33054,"manufacturer":"Rongta"})",
                                 }));
    usb.expect_all_released();
}

TEST(UsbDevices, UnreadableDescriptorsUnopenableDevicesAndEmptyOrFailedStrings) {
    FakeDevice unreadable = device_with(0x04B8, 0x0001, "Epson", "TM-T20");
    // A failing device descriptor drops the device from the list entirely.
    unreadable.descriptor_code = usb_code::io;
    FakeDevice unopenable = device_with(0x0519, 0x0002, "Star", "TSP100");
    // A device that cannot be opened is still listed, with its ids only, because its strings
    // cannot be read.
    unopenable.open_code = usb_code::access;
    FakeDevice odd_strings = device_with(0x1234, 0x0003, "", " Pos ", "X");
    // Index 3, the serial, fails with a pipe error and is left out; the empty manufacturer is left
    // out as well.
    odd_strings.strings[3] = usb_code::pipe;
    FakeUsb usb({unreadable, unopenable, odd_strings});
    auto devices = list_usb_devices(usb);
    ASSERT_TRUE(devices) << devices.error();
    // The product text is kept as read, blanks included, and makes the device printer-like.
    EXPECT_EQ(json_of(*devices), (std::vector<std::string>{
                                     R"({"vendorId":1305,"productId":2})",
                                     R"({"vendorId":4660,"productId":3,"product":" Pos "})",
                                 }));
    usb.expect_all_released();
}

TEST(UsbDevices, LibraryThatCannotStartOrListIsTheInitFailure) {
    FakeUsb no_start({device_with(1, 2, "A", "B")});
    no_start.init_code = usb_code::no_mem;
    auto devices = list_usb_devices(no_start);
    ASSERT_FALSE(devices);
    EXPECT_EQ(devices.error(), "libusb init failed: Insufficient memory");
    // An init failure stops there: nothing else is called.
    EXPECT_EQ(no_start.log, std::vector<std::string>{"init"});

    FakeUsb no_list({device_with(1, 2, "A", "B")});
    no_list.list_code = usb_code::access;
    devices = list_usb_devices(no_list);
    ASSERT_FALSE(devices);
    // A failed device listing carries the same "init failed" prefix, followed by the library's
    // text for the code.
    EXPECT_EQ(devices.error(), "libusb init failed: Access denied (insufficient permissions)");
}

struct LikeCase {
    UsbPrinterInfo device;
    bool printer_like;
};

TEST(UsbDevices, PrinterLikeByVendorOrByKeywordInManufacturerOrProduct) {
    // Vendors 0x1A86 and 0x04B8 count by id alone; otherwise a keyword in the manufacturer or
    // product text decides, in any letter case.
    const LikeCase cases[] = {
        {{.vendor_id = 0x1A86, .product_id = 0x7523}, true},
        {{.vendor_id = 0x04B8, .product_id = 0}, true},
        {{.vendor_id = 0x1234, .product_id = 1, .product = "Thermal Receipt Printer"}, true},
        {{.vendor_id = 0x1234, .product_id = 1, .manufacturer = "Kasa Yazıcı"}, true},
        {{.vendor_id = 0x1234, .product_id = 1, .manufacturer = "FISCAL devices"}, true},
        {{.vendor_id = 0x1234, .product_id = 1, .manufacturer = "Acme", .product = "Wireless Receiver"}, false},
        // Neither the serial number nor the product id is looked at.
        {{.vendor_id = 0x1234, .product_id = 0x04B8, .serial = "printer"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_printer_like_usb(c.device), c.printer_like) << to_json(c.device).dump();
}

TEST(UsbDevices, RealLibusbAnswersAList) {
    // This machine has no USB bus; the list is whatever the bus holds, without failing.
    EXPECT_TRUE(list_usb_devices());
}

}  // namespace
}  // namespace zelv::printer
