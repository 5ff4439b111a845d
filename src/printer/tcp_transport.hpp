#pragma once
// Printers on the network, reached by a raw TCP stream (usually port 9100).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "framework/os/unique_fd.hpp"
#include "src/printer/transport.hpp"

namespace zelv::printer {

class TcpTransport final : public PrinterTransport {
public:
    explicit TcpTransport(fw::UniqueFd socket) : m_socket(std::move(socket)) {}

    fw::Status write(std::span<const std::uint8_t> bytes) override;
    void finish() override;

private:
    fw::UniqueFd m_socket;
};

// The address text of a printer typed by hand: `ip` without the blanks around it
// and with its decimal commas as dots, a colon, the port.
std::string tcp_address_text(std::string_view ip, std::uint16_t port);

// `ip` as `tcp_address_text` reads it; it must be an IP literal (IPv6 in square
// brackets), never a host name.
fw::Result<std::unique_ptr<TcpTransport>> open_tcp_transport(std::string_view ip, std::uint16_t port);

}  // namespace zelv::printer
