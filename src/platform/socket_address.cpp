/*
 * Parses "host:port" text into a socket address, with an IPv6 host in brackets, and prints an
 * address back in the same form. The port is split off at the last colon, so the colons of an IPv6
 * literal stay in the host. When printed, an IPv4-mapped IPv6 address shows as plain IPv4.
 */
#include "src/platform/socket_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>
#include <string>

#include "framework/os/c_text.hpp"

namespace zelv::platform {
namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
    // A port has at most five characters and only digits, so signs and spaces fail here rather
    // than stopping from_chars early.
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    unsigned value = 0;
    // Five digits can reach 99999, so the range is checked after conversion; "65536" is refused.
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<SocketAddress> parse_socket_address(std::string_view text) {
    // inet_pton would read only up to a NUL and take the address before it.
    if (fw::holds_nul(text))
        return std::nullopt;
    // Example: "[::1]:8080" splits into the host "[::1]" and the port 8080.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto port = parse_port(text.substr(colon + 1));
    if (!port)
        return std::nullopt;
    // An empty host, as in ":80", goes on to inet_pton and fails there.
    const std::string_view host = text.substr(0, colon);

    SocketAddress address;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
        const std::string literal(host.substr(1, host.size() - 2));
        if (inet_pton(AF_INET6, literal.c_str(), &v6->sin6_addr) != 1)
            return std::nullopt;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(*port);
        // The length records which sockaddr form the storage holds.
        address.length = sizeof(sockaddr_in6);
        return address;
    }
    // glibc's inet_pton takes exactly four decimal parts and refuses leading zeros.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    const std::string literal(host);
    if (inet_pton(AF_INET, literal.c_str(), &v4->sin_addr) != 1)
        return std::nullopt;
    v4->sin_family = AF_INET;
    v4->sin_port = htons(*port);
    address.length = sizeof(sockaddr_in);
    return address;
}

std::string endpoint_text(const SocketAddress& address) {
    // INET6_ADDRSTRLEN is long enough for the text of either family.
    char host[INET6_ADDRSTRLEN] = {};
    if (address.family() == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address.get());
        if (!IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
            return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
        }
        in_addr v4{};
        // The IPv4 address is the last four of the sixteen address bytes.
        std::memcpy(&v4, v6->sin6_addr.s6_addr + 12, sizeof v4);
        inet_ntop(AF_INET, &v4, host, sizeof host);
        return std::string(host) + ":" + std::to_string(ntohs(v6->sin6_port));
    }
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address.get());
    inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
}

}  // namespace zelv::platform
