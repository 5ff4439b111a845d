/*
 * Checks parse_socket_address, which accepts only an IPv4 literal or a bracketed IPv6 literal,
 * followed by a colon and a decimal port. Also checks endpoint_text, which prints a parsed address
 * back in one canonical form.
 */
#include "src/platform/socket_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <utility>

namespace zelv::platform {
namespace {

struct AddressCase {
    const char* text;
    int family;  // 0 when the text must not parse.
    std::uint16_t port;
};

// Refused forms include an unbracketed IPv6, a missing or empty port, a port above 65535 or with a
// sign, and an IPv4 with three parts. Also refused are a part above 255 or with a leading zero, a
// leading space, a bracketed IPv4, a host name and empty text.
TEST(ParseSocketAddress, TakesIpLiteralsOnly) {
    const AddressCase cases[] = {
        {"192.168.1.50:9100", AF_INET, 9100},
        {"0.0.0.0:0", AF_INET, 0},
        {"255.255.255.255:65535", AF_INET, 65535},
        {"[::1]:9100", AF_INET6, 9100},
        {"[fe80::1:2]:1", AF_INET6, 1},
        {"[::ffff:10.0.0.1]:80", AF_INET6, 80},
        {"::1:9100", 0, 0},
        {"[::1]", 0, 0},
        {"localhost:9100", 0, 0},
        {"192.168.1.50", 0, 0},
        {"192.168.1.50:", 0, 0},
        {"192.168.1.50:65536", 0, 0},
        {"192.168.1.50:+80", 0, 0},
        {"192.168.1:9100", 0, 0},
        {"192.168.1.256:9100", 0, 0},
        {"192.168.01.5:9100", 0, 0},
        {" 192.168.1.5:9100", 0, 0},
        {"[192.168.1.5]:9100", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        const auto address = parse_socket_address(c.text);
        if (c.family == 0) {
            EXPECT_FALSE(address) << c.text;
            continue;
        }
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(address->family(), c.family) << c.text;
        // Both structures store the port in network byte order, hence the ntohs before the
        // comparison. The cast follows the family that was just checked.
        const auto port = c.family == AF_INET ? reinterpret_cast<const sockaddr_in*>(address->get())->sin_port
                                              : reinterpret_cast<const sockaddr_in6*>(address->get())->sin6_port;
        EXPECT_EQ(ntohs(port), c.port) << c.text;
    }
}

// One text per endpoint, however the address was written.
TEST(EndpointText, IsTheShortestFormWithMappedAddressesAsIpv4) {
    const std::pair<const char*, const char*> cases[] = {
        {"192.168.1.50:9100", "192.168.1.50:9100"},
        {"[::1]:9100", "[::1]:9100"},
        {"[0:0:0:0:0:0:0:1]:9100", "[::1]:9100"},
        {"[FE80:0::01:2]:1", "[fe80::1:2]:1"},
        {"[::ffff:127.0.0.1]:9100", "127.0.0.1:9100"},
        {"[::FFFF:7f00:1]:80", "127.0.0.1:80"},
        {"[::127.0.0.1]:80", "[::127.0.0.1]:80"},
    };
    for (const auto& [text, expected] : cases) {
        const auto address = parse_socket_address(text);
        ASSERT_TRUE(address) << text;
        EXPECT_EQ(endpoint_text(*address), expected) << text;
    }
}

}  // namespace
}  // namespace zelv::platform
