/*
 * Tests open_tcp_transport against local listener peers. Before any connection is attempted, the
 * host text is trimmed of Unicode white space and its decimal commas are repaired. After that,
 * only a dotted IPv4 literal or a bracketed IPv6 literal is accepted. Failures come back as texts
 * that carry the "host:port" that was attempted. These cover refused connections, sends that stay
 * blocked past the send timeout, and a peer that reset the connection. finish ends the stream
 * while the transport object still exists.
 */
#include "src/printer/tcp_transport.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "tests/peers/tcp_listeners.hpp"

namespace zelv::printer {
namespace {

std::vector<std::uint8_t> every_byte_value(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return bytes;
}

TEST(TcpTransport, DeliversEveryByteUnchangedAndFinishEndsTheStream) {
    zelv::peers::CaptureListener listener;
    auto transport = open_tcp_transport("127.0.0.1", listener.port());
    ASSERT_TRUE(transport) << transport.error();
    // 3 MiB plus 17 bytes, so the data needs many sends and ends on an odd length.
    const auto bytes = every_byte_value(3 * 1024 * 1024 + 17);
    ASSERT_TRUE((*transport)->write(bytes));
    (*transport)->finish();
    // The listener sees the end of the stream while the transport still exists.
    EXPECT_EQ(listener.received(), bytes);
}

TEST(TcpTransport, RepairsDecimalCommasAndTrimsUnicodeWhiteSpace) {
    zelv::peers::CaptureListener listener;
    // No-break space, a plain space, a tab and an ideographic space surround "127,0,0,1". After
    // trimming and repair, the transport connects to 127.0.0.1.
    auto transport = open_tcp_transport("\u00a0 127,0,0,1\t\u3000", listener.port());
    ASSERT_TRUE(transport) << transport.error();
    const std::vector<std::uint8_t> bytes{0x1B, 0x40, 0x0A};
    ASSERT_TRUE((*transport)->write(bytes));
    (*transport)->finish();
    EXPECT_EQ(listener.received(), bytes);
}

struct AddressCase {
    const char* ip;
    const char* expected;
};

TEST(TcpTransport, RefusesWhatIsNotAnIpLiteralBeforeConnecting) {
    const AddressCase cases[] = {
        {"localhost", "Geçersiz TCP adresi: 'localhost:9100'"},
        {"printer.example", "Geçersiz TCP adresi: 'printer.example:9100'"},
        {"::1", "Geçersiz TCP adresi: '::1:9100'"},
        {"fe80::1", "Geçersiz TCP adresi: 'fe80::1:9100'"},
        {"192.168.1", "Geçersiz TCP adresi: '192.168.1:9100'"},
        {"192.168.001.050", "Geçersiz TCP adresi: '192.168.001.050:9100'"},
        {" 10.0.0.1:80 ", "Geçersiz TCP adresi: '10.0.0.1:80:9100'"},
    };
    for (const auto& c : cases) {
        auto transport = open_tcp_transport(c.ip, 9100);
        ASSERT_FALSE(transport) << c.ip;
        EXPECT_EQ(transport.error(), c.expected);
    }
}

TEST(TcpTransport, RefusedConnectionCarriesTheSystemDescription) {
    zelv::peers::ClosedPort closed;
    // The error names the address that was attempted as "ip:port".
    const std::string address = "127.0.0.1:" + std::to_string(closed.port());
    auto transport = open_tcp_transport("127.0.0.1", closed.port());
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error(), "TCP '" + address + "' bağlantısı başarısız: Connection refused (os error 111)");
}

TEST(TcpTransport, BracketedIpv6LiteralIsConnectedTo) {
    zelv::peers::ClosedPort closed;  // Nothing listens on its port over IPv6 either.
    const std::string address = "[::1]:" + std::to_string(closed.port());
    // The surrounding spaces are trimmed and the brackets are kept, so the error shows
    // "[::1]:port". It fails as a refused connection, not as an invalid address.
    auto transport = open_tcp_transport(" [::1] ", closed.port());
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error(), "TCP '" + address + "' bağlantısı başarısız: Connection refused (os error 111)");
}

TEST(TcpTransport, SendThatStaysBlockedFailsAfterTheSendTimeout) {
    zelv::peers::StalledListener listener;
    auto transport = open_tcp_transport("127.0.0.1", listener.port());
    ASSERT_TRUE(transport) << transport.error();
    // Far more than the kernel buffers hold on both sides.
    const std::vector<std::uint8_t> bytes(64 * 1024 * 1024, 0x55);
    const auto written = (*transport)->write(bytes);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "TCP write başarısız: Resource temporarily unavailable (os error 11)");
}

TEST(TcpTransport, WriteToAClosedPeerFailsWithoutEndingTheProcess) {
    auto listener = std::make_unique<zelv::peers::CaptureListener>();
    auto transport = open_tcp_transport("127.0.0.1", listener->port());
    ASSERT_TRUE(transport) << transport.error();
    // Destroying the listener closes its end, which leaves unread data behind. Writing then has to
    // surface as an error text, and the test process has to survive it.
    listener.reset();  // Closes the connection before anything was read: the peer resets.
    const std::vector<std::uint8_t> bytes(1024 * 1024, 0x41);
    fw::Status written;
    // The first sends may still land in the socket buffer; the reset shows on a later one.
    for (int attempt = 0; attempt < 100 && written; ++attempt)
        written = (*transport)->write(bytes);
    ASSERT_FALSE(written);
    // Depending on timing, the kernel reports either EPIPE or ECONNRESET.
    EXPECT_TRUE(written.error() == "TCP write başarısız: Broken pipe (os error 32)" ||
                written.error() == "TCP write başarısız: Connection reset by peer (os error 104)")
        << written.error();
}

}  // namespace
}  // namespace zelv::printer
