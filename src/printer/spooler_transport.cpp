#include "src/printer/spooler_transport.hpp"

#include <fmt/format.h>

namespace zelv::printer {
namespace {

constexpr std::string_view job_title = "Zorvanta Yazdirma";

// The texts name the spooler steps by their Windows calls on every platform.
constexpr std::string_view open_failed_text = "OpenPrinterW '{}' başarısız: {}";
constexpr std::string_view start_document_failed_text = "StartDocPrinterW '{}' başarısız: job_id = 0";
constexpr std::string_view start_page_failed_text = "StartPagePrinter başarısız";
constexpr std::string_view write_failed_text = "WritePrinter '{}' başarısız";
constexpr std::string_view short_write_text = "WritePrinter eksik yazdı: {}/{} byte ('{}')";

}  // namespace

fw::Result<std::unique_ptr<SpoolerTransport>> open_spooler_transport(const std::string& name) {
    auto opened = platform::SpoolerPrinter::open(name);
    if (!opened)
        return fw::fail(fmt::format(open_failed_text, name, opened.error()));
    std::unique_ptr<platform::SpoolerPrinter> printer = std::move(opened).value();
    // On the failures below the printer closes as it goes, cancelling a job it created.
    if (!printer->start_raw_document(std::string(job_title)))
        return fw::fail(fmt::format(start_document_failed_text, name));
    if (!printer->start_page())
        return fw::fail(start_page_failed_text);
    return std::make_unique<SpoolerTransport>(name, std::move(printer));
}

fw::Status SpoolerTransport::write(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return fw::ok();
    // A transport that has finished has no job left to write into.
    if (!m_printer)
        return fw::fail(fmt::format(write_failed_text, m_name));
    const auto written = m_printer->write(bytes);
    if (!written)
        return fw::fail(fmt::format(write_failed_text, m_name));
    if (*written < bytes.size())
        return fw::fail(fmt::format(short_write_text, *written, bytes.size(), m_name));
    return fw::ok();
}

void SpoolerTransport::finish() {
    if (!m_printer)
        return;
    m_printer->end_document();
    m_printer.reset();
}

}  // namespace zelv::printer
