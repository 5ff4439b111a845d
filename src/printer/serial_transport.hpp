#pragma once
// Printers on a serial port (or anything that looks like one: USB adapters, ptys).

#include <cstdint>
#include <memory>
#include <string>

#include <asio/io_context.hpp>
#include <asio/serial_port.hpp>

#include "src/printer/transport.hpp"

namespace zelv::printer {

class SerialTransport final : public PrinterTransport {
public:
    SerialTransport(std::unique_ptr<asio::io_context> io, asio::serial_port port);
    ~SerialTransport() override;

    fw::Status write(std::span<const std::uint8_t> bytes) override;
    void finish() override {}

private:
    // The port's own context: nothing else runs on it, so a write can be bounded by
    // a timer without any runtime thread.
    std::unique_ptr<asio::io_context> m_io;
    asio::serial_port m_port;
};

// Opens `port` by its name exactly as configured (a device path such as
// /dev/ttyUSB0), 8N1, no flow control, at `baud_rate`.
fw::Result<std::unique_ptr<SerialTransport>> open_serial_transport(const std::string& port, std::uint32_t baud_rate);

}  // namespace zelv::printer
