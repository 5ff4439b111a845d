#pragma once
// The page's print commands. Each answers its call exactly once. A print holds no
// thread while it waits: for its printer's turn, or for the wired transport, which
// connects and writes on the runtime's pool for blocking work; the Bluetooth LE path
// awaits its library and timers.

#include <cstdint>
#include <span>

#include <asio/awaitable.hpp>

#include "framework/base/result.hpp"
#include "framework/ipc/invoke.hpp"
#include "src/printer/device_turns.hpp"
#include "src/printer/printer_config.hpp"
#include "src/printer/transport.hpp"

namespace zelv::printer {

// Sends the bytes to the configured printer once the request's turn comes at its place
// in the printer's line (the spooler keeps no line here: the place is left at once):
// over Bluetooth LE in chunks, or through its transport, written once and, when the
// write succeeded, finished.
asio::awaitable<fw::Status> send_to_printer(PlaceInLine& place, const PrinterConfig& config,
                                            std::span<const std::uint8_t> bytes);

// Writes once and, when the write succeeded, finishes; a failed write leaves the
// transport unfinished, so that a spooler job is cancelled rather than printed.
fw::Status write_once(PrinterTransport& transport, std::span<const std::uint8_t> bytes);

// Arguments `base64Escpos`, `config`; answers null once the bytes are sent. Each call
// takes its place in its printer's line as it is made, before its arguments are read,
// so one printer prints in the order the page sent its prints.
asio::awaitable<void> print_raw_escpos(fw::Invoke invoke);
// Argument `config`; prints the test page, answers null. Its place as above.
asio::awaitable<void> print_test_page(fw::Invoke invoke);
// Arguments `base64Escpos`, `writeFile`; decodes the bytes and, when asked, dumps them
// to zelv_raw_escpos.bin in the temporary folder. Answers the Base64 text unchanged.
void print_raw_escpos_mock(const fw::Invoke& invoke);

}  // namespace zelv::printer
