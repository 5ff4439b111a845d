#pragma once
// The page's print commands. Each answers its call exactly once. The wired
// transports block the runtime worker that runs them; the Bluetooth LE path
// suspends the command instead.

#include <cstdint>
#include <span>

#include <asio/awaitable.hpp>

#include "framework/base/result.hpp"
#include "framework/ipc/invoke.hpp"
#include "src/printer/printer_config.hpp"
#include "src/printer/transport.hpp"

namespace zelv::printer {

// Sends the bytes to the configured printer: over Bluetooth LE in chunks, or through
// its transport, written once and, when the write succeeded, finished. Requests to
// one printer take turns in the order they came; the Bluetooth LE path awaits its
// turn, the transports block their worker for it.
asio::awaitable<fw::Status> send_to_printer(const PrinterConfig& config, std::span<const std::uint8_t> bytes);

// Writes once and, when the write succeeded, finishes; a failed write leaves the
// transport unfinished, so that a spooler job is cancelled rather than printed.
fw::Status write_once(PrinterTransport& transport, std::span<const std::uint8_t> bytes);

// Arguments `base64Escpos`, `config`; answers null once the bytes are sent.
asio::awaitable<void> print_raw_escpos(fw::Invoke invoke);
// Argument `config`; prints the test page, answers null.
asio::awaitable<void> print_test_page(fw::Invoke invoke);
// Arguments `base64Escpos`, `writeFile`; decodes the bytes and, when asked, dumps them
// to zelv_raw_escpos.bin in the temporary folder. Answers the Base64 text unchanged.
void print_raw_escpos_mock(const fw::Invoke& invoke);

}  // namespace zelv::printer
