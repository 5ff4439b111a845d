#pragma once
// Printers known to the system's print spooler, given one RAW job per print.

#include <memory>
#include <string>

#include "src/platform/spooler.hpp"
#include "src/printer/transport.hpp"

namespace zelv::printer {

class SpoolerTransport final : public PrinterTransport {
public:
    SpoolerTransport(std::string name, std::unique_ptr<platform::SpoolerPrinter> printer)
        : m_name(std::move(name)), m_printer(std::move(printer)) {}

    fw::Status write(std::span<const std::uint8_t> bytes) override;
    // Ends the job so that it prints; a second call does nothing. A transport
    // destroyed without it cancels its job instead.
    void finish() override;

private:
    std::string m_name;  // As configured; used in messages.
    std::unique_ptr<platform::SpoolerPrinter> m_printer;  // Null once finished.
};

// Opens the spooler printer `name`, exactly as configured, with a RAW job started on it.
fw::Result<std::unique_ptr<SpoolerTransport>> open_spooler_transport(const std::string& name);

}  // namespace zelv::printer
