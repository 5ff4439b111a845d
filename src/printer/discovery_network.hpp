#pragma once
// Printers reached over the network: one address tried, or every host of a /24
// network tried one after another. Each connect blocks the calling thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ipc/invoke.hpp"

namespace zelv::printer {

inline constexpr std::uint16_t default_network_printer_port = 9100;
inline constexpr auto tcp_test_timeout = std::chrono::seconds(5);
inline constexpr auto network_host_timeout = std::chrono::milliseconds(200);

struct NetworkPrinterInfo {
    std::string ip;
    std::uint16_t port = 0;
};

// {"ip", "port"}.
fw::OrderedJson to_json(const NetworkPrinterInfo& printer);

// Whether something accepts a connection at `ip` (read as a printer's typed address)
// and `port` within `tcp_test_timeout`. An address that is no IP literal is false
// without any connection attempt.
bool probe_tcp_printer(std::string_view ip, std::uint16_t port);

// Host `host` of `subnet`, the text exactly as given with a dot and the host number
// after it; none when that is no IP address (no connection is attempted then) or
// nothing accepts a connection within the time-out.
std::optional<NetworkPrinterInfo> probe_network_host(std::string_view subnet, int host, std::uint16_t port,
                                                     std::chrono::milliseconds timeout);

// Hosts 1 to 254 of `subnet`, strictly one after another, each within
// `network_host_timeout`: those that accepted, in that order.
std::vector<NetworkPrinterInfo> discover_network_hosts(std::string_view subnet, std::uint16_t port);

}  // namespace zelv::printer
