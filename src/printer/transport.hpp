#pragma once
// The synchronous byte transports that carry a finished ESC/POS stream to one
// printer. Every call blocks the calling thread.

#include <cstdint>
#include <memory>
#include <span>

#include "framework/base/result.hpp"
#include "src/printer/printer_config.hpp"

namespace zelv::printer {

class PrinterTransport {
public:
    virtual ~PrinterTransport() = default;

    // Sends the whole buffer.
    virtual fw::Status write(std::span<const std::uint8_t> bytes) = 0;
    // Ends the job or the connection; called only after a successful write.
    // Failures are ignored.
    virtual void finish() = 0;
};

// Opens the transport for the connection's type. Bluetooth LE printers are
// refused: they are served asynchronously elsewhere.
fw::Result<std::unique_ptr<PrinterTransport>> open_transport(const ConnectionConfig& connection);

}  // namespace zelv::printer
