/*
 * Checks that printer_identity gives equal identities exactly when two connection configs reach
 * the same device. A table pairs configs of the TCP, serial, USB and BLE kinds with the expected
 * equality, and each pair is compared through its streamable identities. The serial case needs a
 * real file and a symlink in a temporary directory so that a link and its target can be compared.
 * A system-spooler connection is checked apart, since it yields no identity at all.
 */
#include "src/printer/printer_identity.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"

namespace zelv::printer {
namespace {

// Connections that reach one device have one identity; others differ.
TEST(PrinterIdentity, OneDeviceOneIdentity) {
    zelv::peers::TempDir dir;
    const auto port = dir / "ttyUSB0";
    const auto link = dir / "by-id-printer";
    // Gives the link a real target, so the serial case compares a path that goes through the
    // symlink with the port it points at.
    peers::write_file_text(port, "");
    std::filesystem::create_symlink(port, link);
    // Pairs cover text repair (commas and spaces), IPv6 spelling and case, IPv4-mapped IPv6
    // against plain IPv4, and fields that do not count: baud rate, the third USB field, and BLE
    // name and characteristic. The port, a different address family, the USB product id, BLE id
    // letter case and the connection kind all keep identities apart.
    const struct {
        ConnectionConfig a;
        ConnectionConfig b;
        bool same;
    } cases[] = {
        {TcpConnection{" 192,168,1,50 ", 9100}, TcpConnection{"192.168.1.50", 9100}, true},
        {TcpConnection{"192.168.1.50", 9100}, TcpConnection{"192.168.1.50", 9101}, false},
        {TcpConnection{"[::1]", 9100}, TcpConnection{"[0:0:0:0:0:0:0:1]", 9100}, true},
        {TcpConnection{"127.0.0.1", 9100}, TcpConnection{"[::ffff:127.0.0.1]", 9100}, true},
        {TcpConnection{"[::FFFF:7f00:1]", 9100}, TcpConnection{" 127,0,0,1", 9100}, true},
        {TcpConnection{"[::1]", 9100}, TcpConnection{"127.0.0.1", 9100}, false},
        {TcpConnection{"[::ffff:127.0.0.1]", 9100}, TcpConnection{"[::ffff:127.0.0.1]", 9101}, false},
        {TcpConnection{"kasa.local", 9100}, TcpConnection{"kasa.local", 9100}, true},
        {SerialConnection{link.string(), 9600}, SerialConnection{port.string(), 115200}, true},
        {SerialConnection{"/dev/ttyS0", 9600}, SerialConnection{"/dev/ttyS1", 9600}, false},
        {UsbConnection{0x0FE6, 0x811E, "A", std::nullopt}, UsbConnection{0x0FE6, 0x811E, "B", std::nullopt}, true},
        {UsbConnection{0x0FE6, 0x811E, {}, {}}, UsbConnection{0x0FE6, 0x811F, {}, {}}, false},
        {BleConnection{"AA:BB:CC:DD:EE:01", "Kasa", "", ""}, BleConnection{"AA:BB:CC:DD:EE:01", {}, "", "2af1"}, true},
        {BleConnection{"AA:BB:CC:DD:EE:01", {}, "", ""}, BleConnection{"aa:bb:cc:dd:ee:01", {}, "", ""}, false},
        {SerialConnection{"AA:BB:CC:DD:EE:01", 9600}, BleConnection{"AA:BB:CC:DD:EE:01", {}, "", ""}, false},
    };
    for (const auto& c : cases) {
        const auto a = printer_identity(c.a), b = printer_identity(c.b);
        // Every listed kind must yield an identity. Only the system connection below yields none.
        ASSERT_TRUE(a && b);
        EXPECT_EQ(*a == *b, c.same) << *a << " / " << *b;
    }
    EXPECT_EQ(printer_identity(SystemConnection{"Kasa"}), std::nullopt);
}

}  // namespace
}  // namespace zelv::printer
