#pragma once
// IP socket addresses parsed from text, without any name resolution.

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

namespace zelv::platform {

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// "A.B.C.D:PORT" (IPv4 dotted decimal) or "[IPV6]:PORT"; none for anything else,
// host names included.
std::optional<SocketAddress> parse_socket_address(std::string_view text);

// One text for each endpoint that a connect reaches: the address in its shortest form,
// an IPv4-mapped IPv6 address as its IPv4 address (a dual-stack connect to it reaches
// that host), then the port: "127.0.0.1:9100", "[::1]:9100".
std::string endpoint_text(const SocketAddress& address);

}  // namespace zelv::platform
