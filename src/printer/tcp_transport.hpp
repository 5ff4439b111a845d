#pragma once
// Printers on the network, reached by a raw TCP stream (usually port 9100).

#include <cstdint>
#include <memory>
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

// `ip` may carry blanks around it and decimal commas in place of dots; it must be
// an IP literal (IPv6 in square brackets), never a host name.
fw::Result<std::unique_ptr<TcpTransport>> open_tcp_transport(std::string_view ip, std::uint16_t port);

}  // namespace zelv::printer
