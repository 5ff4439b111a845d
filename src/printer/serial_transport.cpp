#include "src/printer/serial_transport.hpp"

#include <cerrno>
#include <chrono>

#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "framework/os/c_text.hpp"
#include "framework/os/os_error.hpp"

namespace zelv::printer {
namespace {

constexpr auto write_timeout = std::chrono::seconds(5);

constexpr std::string_view open_failed_text = "Serial '{}' açılamadı: {}";
constexpr std::string_view write_failed_text = "Serial write başarısız: {}";
// The I/O layer's own text for a write the port did not take within the time-out.
constexpr std::string_view write_timed_out_text = "write timed out";

// System errors read as everywhere else in our messages; Asio's own keep its text.
std::string describe(const asio::error_code& error) {
    if (error.category() == asio::system_category())
        return fw::os_error_text(error.value());
    return error.message();
}

// Speed, framing and flow control; the port is raw already from Asio's open.
asio::error_code configure(asio::serial_port& port, std::uint32_t baud_rate) {
    // Rate 0 would mean "hang up" to the line discipline, not a speed: refuse it like
    // any rate the system has no setting for.
    if (baud_rate == 0)
        return asio::error_code(EINVAL, asio::system_category());
    asio::error_code error;
    const auto set = [&](const auto& option) {
        if (!error)
            port.set_option(option, error);
    };
    set(asio::serial_port::baud_rate(baud_rate));
    set(asio::serial_port::character_size(8));
    set(asio::serial_port::parity(asio::serial_port::parity::none));
    set(asio::serial_port::stop_bits(asio::serial_port::stop_bits::one));
    set(asio::serial_port::flow_control(asio::serial_port::flow_control::none));
    return error;
}

}  // namespace

SerialTransport::SerialTransport(std::unique_ptr<asio::io_context> io, asio::serial_port port)
    : m_io(std::move(io)), m_port(std::move(port)) {}

SerialTransport::~SerialTransport() {
    asio::error_code ignored;
    m_port.close(ignored);
}

fw::Status SerialTransport::write(std::span<const std::uint8_t> bytes) {
    asio::error_code write_error;
    bool timed_out = false;
    asio::steady_timer timer(*m_io, write_timeout);
    asio::async_write(m_port, asio::buffer(bytes.data(), bytes.size()),
                      [&](const asio::error_code& error, std::size_t) {
                          write_error = error;
                          timer.cancel();
                      });
    timer.async_wait([&](const asio::error_code& error) {
        if (error)
            return;  // Cancelled: the write ended first.
        timed_out = true;
        asio::error_code ignored;
        m_port.cancel(ignored);
    });
    m_io->restart();
    m_io->run();
    // The write's own outcome decides: the timer may have expired just as it ended.
    if (!write_error)
        return fw::ok();
    return fw::fail(fmt::format(write_failed_text, timed_out ? write_timed_out_text : describe(write_error)));
}

fw::Result<std::unique_ptr<SerialTransport>> open_serial_transport(const std::string& port_name,
                                                                    std::uint32_t baud_rate) {
    if (auto refused = fw::refuse_nul(port_name); !refused)
        return fw::fail(fmt::format(open_failed_text, port_name, refused.error()));
    auto io = std::make_unique<asio::io_context>(1);
    asio::serial_port port(*io);
    asio::error_code error;
    port.open(port_name, error);
    if (!error)
        error = configure(port, baud_rate);
    if (error)
        return fw::fail(fmt::format(open_failed_text, port_name, describe(error)));
    return std::make_unique<SerialTransport>(std::move(io), std::move(port));
}

}  // namespace zelv::printer
