#include "src/platform/loopback_probe.hpp"

#include <string>

#include "src/platform/socket_address.hpp"
#include "src/platform/tcp_connect.hpp"

namespace zelv::platform {

bool loopback_port_accepts(std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto address = parse_socket_address("127.0.0.1:" + std::to_string(port));
    // An address that fails to parse counts as a port that does not accept.
    return address && connect_with_timeout(*address, timeout).has_value();
}

}  // namespace zelv::platform
