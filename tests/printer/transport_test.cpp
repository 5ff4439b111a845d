/*
 * Tests open_transport, which picks an opener from the ConnectionConfig kind. BLE is refused at
 * once. TCP and serial errors pass through with their text unchanged. Any text that holds an
 * embedded NUL is refused with EINVAL before the system sees it, for a TCP address, a serial port
 * or a spooler queue alike. write_shared_folder_file follows the same NUL rule for file paths.
 */
#include "src/printer/transport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/platform/file_replacement.hpp"
#include "tests/peers/socat_pty_pair.hpp"
#include "tests/peers/tcp_listeners.hpp"
#include "tests/peers/temp_dir.hpp"

namespace zelv::printer {
namespace {

TEST(OpenTransport, BleIsRefusedWithoutOpeningAnything) {
    auto transport = open_transport(BleConnection{.device_id = "AA:BB", .device_name = {}, .service_uuid = {},
                                                  .characteristic_uuid = {}});
    ASSERT_FALSE(transport);
    // BLE needs a separate module, so the synchronous opener returns this text without touching
    // any device.
    EXPECT_EQ(transport.error(), "BLE bağlantısı senkron transport ile açılamaz (ble modülü kullanılır).");
}

TEST(OpenTransport, TcpConnectionReachesItsPrinter) {
    zelv::peers::CaptureListener listener;
    auto transport = open_transport(TcpConnection{.ip = "127.0.0.1", .port = listener.port()});
    ASSERT_TRUE(transport) << transport.error();
    const std::vector<std::uint8_t> bytes{0x1B, 0x40};
    ASSERT_TRUE((*transport)->write(bytes));
    (*transport)->finish();
    EXPECT_EQ(listener.received(), bytes);
}

struct OpenerErrorCase {
    ConnectionConfig connection;
    const char* expected;
};

TEST(OpenTransport, OpenerErrorsPassUnchanged) {
    // These texts match the ones the TCP and serial opener tests expect, which shows that
    // open_transport adds no prefix of its own.
    const OpenerErrorCase cases[] = {
        {TcpConnection{.ip = "printer.local", .port = 9100}, "Geçersiz TCP adresi: 'printer.local:9100'"},
        {SerialConnection{.port = "/dev/zelv-missing", .baud_rate = 9600},
         "Serial '/dev/zelv-missing' açılamadı: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto transport = open_transport(c.connection);
        ASSERT_FALSE(transport) << c.expected;
        EXPECT_EQ(transport.error(), c.expected);
    }
}

// A NUL would cut the text short where it reaches the system, and the part before it
// names a port, device, queue or file: each is refused before anything is opened.
TEST(OpenTransport, ATextHoldingANulIsRefusedBeforeAnythingOpens) {
    using namespace std::string_literals;
    zelv::peers::TempDir dir;
    // Nothing listens on the port: reaching it would fail with another text.
    zelv::peers::ClosedPort closed;
    // A real pty means the part before the NUL would open successfully. The failure therefore
    // shows that the text was refused as a whole.
    zelv::peers::SocatPtyPair serial(dir.path());
    const std::string port = std::to_string(closed.port());
    const std::string device = serial.device_end().string();
    const std::string invalid = "Invalid argument (os error 22)";
    const struct {
        ConnectionConfig connection;
        std::string expected;
    } cases[] = {
        {TcpConnection{.ip = "127.0.0.1\0junk"s, .port = closed.port()},
         "Geçersiz TCP adresi: '127.0.0.1\0junk:"s + port + "'"},
        {SerialConnection{.port = device + "\0junk"s, .baud_rate = 9600},
         "Serial '"s + device + "\0junk' açılamadı: "s + invalid},
        {SystemConnection{.name = "Kasa\0junk"s}, "OpenPrinterW 'Kasa\0junk' başarısız: "s + invalid},
    };
    for (const auto& c : cases) {
        auto transport = open_transport(c.connection);
        ASSERT_FALSE(transport) << c.expected;
        EXPECT_EQ(transport.error(), c.expected);
    }

    const auto file = dir / "zelv_raw_escpos.bin";
    const std::vector<std::uint8_t> bytes{0x0A};
    // The part before the NUL is a valid path in the temporary directory.
    auto written = platform::write_shared_folder_file(file.string() + "\0junk"s, bytes);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), invalid);
    // No file was created under the truncated name either.
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace zelv::printer
