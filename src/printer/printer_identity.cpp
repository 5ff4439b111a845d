#include "src/printer/printer_identity.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "src/platform/socket_address.hpp"
#include "src/printer/tcp_transport.hpp"

namespace zelv::printer {
namespace {

// Each with the type's name in front, so that no two types share a text.
struct Identity {
    std::optional<std::string> operator()(const UsbConnection& usb) const {
        return fmt::format("usb {:04X}:{:04X}", usb.vendor_id, usb.product_id);
    }
    // A link such as /dev/serial/by-id/... names the port it points to.
    std::optional<std::string> operator()(const SerialConnection& serial) const {
        std::error_code unresolved;
        const auto port = std::filesystem::weakly_canonical(serial.port, unresolved);
        return "serial " + (unresolved ? serial.port : port.string());
    }
    // The endpoint the connect reaches, however its address is written; an address
    // that does not parse reaches nothing, and keeps its text.
    std::optional<std::string> operator()(const TcpConnection& tcp) const {
        const std::string text = tcp_address_text(tcp.ip, tcp.port);
        const auto address = platform::parse_socket_address(text);
        return "tcp " + (address ? platform::endpoint_text(*address) : text);
    }
    std::optional<std::string> operator()(const SystemConnection&) const { return std::nullopt; }
    std::optional<std::string> operator()(const BleConnection& ble) const { return "ble " + ble.device_id; }
};

}  // namespace

std::optional<std::string> printer_identity(const ConnectionConfig& connection) {
    return std::visit(Identity{}, connection);
}

}  // namespace zelv::printer
