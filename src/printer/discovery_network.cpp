/*
 * Checks whether a TCP address accepts a connection: either one printer address, allowed five
 * seconds, or each host of a /24 network, allowed a short time-out each. Whatever answered is
 * turned into JSON. Every probe goes through accepts_connection, which parses the text first and
 * connects only when it is an IP address.
 */
#include "src/printer/discovery_network.hpp"

#include <fmt/format.h>

#include "src/platform/socket_address.hpp"
#include "src/platform/tcp_connect.hpp"
#include "src/printer/tcp_transport.hpp"

namespace zelv::printer {
namespace {

// Hosts 0 and 255 are left out because they are the network and broadcast addresses of a /24.
constexpr int first_host = 1;
constexpr int last_host = 254;

// Connects and closes again at once: nothing is sent or read.
bool accepts_connection(std::string_view address_text, std::chrono::milliseconds timeout) {
    const auto address = platform::parse_socket_address(address_text);
    return address && platform::connect_with_timeout(*address, timeout).has_value();
}

}  // namespace

fw::OrderedJson to_json(const NetworkPrinterInfo& printer) {
    fw::OrderedJson json = fw::OrderedJson::object();
    json["ip"] = printer.ip;
    json["port"] = printer.port;
    return json;
}

bool probe_tcp_printer(std::string_view ip, std::uint16_t port) {
    return accepts_connection(tcp_address_text(ip, port), tcp_test_timeout);
}

std::optional<NetworkPrinterInfo> probe_network_host(std::string_view subnet, int host, std::uint16_t port,
                                                     std::chrono::milliseconds timeout) {
    std::string address = fmt::format("{}.{}", subnet, host);
    if (!accepts_connection(fmt::format("{}:{}", address, port), timeout))
        return std::nullopt;
    return NetworkPrinterInfo{.ip = std::move(address), .port = port};
}

std::vector<NetworkPrinterInfo> discover_network_hosts(std::string_view subnet, std::uint16_t port) {
    std::vector<NetworkPrinterInfo> found;
    // The hosts are probed one after another, so a network where nothing answers can take 254 ×
    // 200 ms, about 51 seconds, before the list comes back.
    for (int host = first_host; host <= last_host; ++host)
        if (auto printer = probe_network_host(subnet, host, port, network_host_timeout))
            found.push_back(std::move(*printer));
    return found;
}

}  // namespace zelv::printer
