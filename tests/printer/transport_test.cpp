#include "src/printer/transport.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/peers/tcp_listeners.hpp"

namespace zelv::printer {
namespace {

TEST(OpenTransport, BleIsRefusedWithoutOpeningAnything) {
    auto transport = open_transport(BleConnection{.device_id = "AA:BB", .device_name = {}, .service_uuid = {},
                                                  .characteristic_uuid = {}});
    ASSERT_FALSE(transport);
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

}  // namespace
}  // namespace zelv::printer
