/*
 * Turns a configured IP and port into a connected TCP socket and writes byte streams over it.
 * tcp_address_text normalises the text, and open_tcp_transport parses it, connects with a bounded
 * wait and sets a send time-out before handing the socket to TcpTransport. printer_identity builds
 * its endpoint from the same text, so both agree on which printer a connection reaches. write
 * loops on send until the span is empty, and finish shuts the stream down.
 */
#include "src/printer/tcp_transport.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "framework/base/unicode_text.hpp"
#include "framework/os/os_error.hpp"
#include "src/platform/socket_address.hpp"
#include "src/platform/tcp_connect.hpp"

namespace zelv::printer {
namespace {

// The send time-out applies to each send call on its own, so a write of many partial sends can
// take longer than 5 s in total.
constexpr auto connect_timeout = std::chrono::seconds(10);
constexpr timeval send_timeout{.tv_sec = 5, .tv_usec = 0};

constexpr std::string_view invalid_address_text = "Geçersiz TCP adresi: '{}'";
constexpr std::string_view connect_failed_text = "TCP '{}' bağlantısı başarısız: {}";
constexpr std::string_view send_timeout_failed_text = "TCP write timeout ayarlanamadı: {}";
constexpr std::string_view write_failed_text = "TCP write başarısız: {}";
// The I/O layer's own text for a send that accepted no byte.
constexpr std::string_view write_zero_text = "failed to write whole buffer";

}  // namespace

std::string tcp_address_text(std::string_view ip, std::uint16_t port) {
    std::string host(fw::trim_white_space(ip));
    std::replace(host.begin(), host.end(), ',', '.');
    return fmt::format("{}:{}", host, port);
}

fw::Result<std::unique_ptr<TcpTransport>> open_tcp_transport(std::string_view ip, std::uint16_t port) {
    const std::string address_text = tcp_address_text(ip, port);

    // Parsing comes before any network step, so a malformed address fails at once, and the message
    // shows the normalised text rather than the raw input.
    const auto address = platform::parse_socket_address(address_text);
    if (!address)
        return fw::fail(fmt::format(invalid_address_text, address_text));
    auto connected = platform::connect_with_timeout(*address, connect_timeout);
    if (!connected)
        return fw::fail(fmt::format(connect_failed_text, address_text, connected.error()));
    fw::UniqueFd socket = std::move(connected).value();
    // No receive time-out: the transport never reads.
    if (setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout) < 0)
        return fw::fail(fmt::format(send_timeout_failed_text, fw::last_os_error_text()));
    return std::make_unique<TcpTransport>(std::move(socket));
}

fw::Status TcpTransport::write(std::span<const std::uint8_t> bytes) {
    // Loops until every byte is accepted: with 1000 bytes, a send taking 600 leaves a 400-byte
    // span for the next one. EINTR retries the same span.
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a peer that has gone gives EPIPE, not a process-ending SIGPIPE.
        const ssize_t sent = ::send(m_socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            // A send blocked past the time-out ends here with EAGAIN.
            return fw::fail(fmt::format(write_failed_text, fw::last_os_error_text()));
        }
        // A send that accepts nothing for a non-empty buffer would leave the loop spinning on the
        // same span, so it is taken as a failure.
        if (sent == 0)
            return fw::fail(fmt::format(write_failed_text, write_zero_text));
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return fw::ok();
}

// The result of shutdown is not checked, as the interface lets finish ignore failures; the
// descriptor itself stays owned by m_socket.
void TcpTransport::finish() { ::shutdown(m_socket.get(), SHUT_RDWR); }

}  // namespace zelv::printer
