#pragma once
// IP socket addresses parsed from text, without any name resolution.

#include <sys/socket.h>

#include <optional>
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

}  // namespace zelv::platform
