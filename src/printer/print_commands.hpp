#pragma once
// The page's print commands. Each body blocks the runtime worker that runs it and
// answers its call exactly once.

#include <cstdint>
#include <span>

#include "framework/base/result.hpp"
#include "framework/ipc/invoke.hpp"
#include "src/printer/printer_config.hpp"
#include "src/printer/transport.hpp"

namespace zelv::printer {

// Sends the bytes to the configured printer: opens its transport, then `write_once`.
fw::Status send_to_printer(const PrinterConfig& config, std::span<const std::uint8_t> bytes);

// Writes once and, when the write succeeded, finishes; a failed write leaves the
// transport unfinished, so that a spooler job is cancelled rather than printed.
fw::Status write_once(PrinterTransport& transport, std::span<const std::uint8_t> bytes);

// Arguments `base64Escpos`, `config`; answers null once the bytes are sent.
void print_raw_escpos(const fw::Invoke& invoke);
// Argument `config`; prints the test page, answers null.
void print_test_page(const fw::Invoke& invoke);
// Arguments `base64Escpos`, `writeFile`; decodes the bytes and, when asked, dumps them
// to zelv_raw_escpos.bin in the temporary folder. Answers the Base64 text unchanged.
void print_raw_escpos_mock(const fw::Invoke& invoke);

}  // namespace zelv::printer
