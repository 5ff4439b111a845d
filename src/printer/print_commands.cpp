/*
 * Reads each print command's arguments into a PrintJob: decoded ESC/POS bytes or a generated test
 * page, plus a validated PrinterConfig. The job then goes through send_to_printer, and the call is
 * answered once. send_to_printer waits for the printer's turn unless the connection has no device
 * identity. It then sends over Bluetooth LE, or over a transport opened on the pool for blocking
 * work. The mock command only decodes, may dump the bytes to a file, and echoes its input.
 */
#include "src/printer/print_commands.hpp"

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "framework/base/base64.hpp"
#include "framework/base/stderr_line.hpp"
#include "framework/ipc/command_args.hpp"
#include "framework/os/folders.hpp"
#include "framework/runtime/run_blocking.hpp"
#include "src/platform/file_replacement.hpp"
#include "src/platform/local_time.hpp"
#include "src/printer/ble_print.hpp"
#include "src/printer/device_turns.hpp"
#include "src/printer/printer_config_checks.hpp"
#include "src/printer/printer_config_reader.hpp"
#include "src/printer/printer_identity.hpp"
#include "src/printer/test_page.hpp"
#include "src/printer/transport.hpp"

namespace zelv::printer {
namespace {

constexpr std::string_view bytes_key = "base64Escpos";
constexpr std::string_view config_key = "config";
constexpr std::string_view write_file_key = "writeFile";
constexpr std::string_view dump_file_name = "zelv_raw_escpos.bin";

constexpr std::string_view decode_failed_text = "base64 decode: {}";
constexpr std::string_view nothing_to_send_text = "Gönderilecek ESC/POS baytı boş.";
constexpr std::string_view dump_failed_text = "Dosya yazılamadı ({}): {}";
constexpr std::string_view dump_written_line = "[zelv] Raw ESC/POS yazıldı: {}";

fw::Result<PrinterConfig> read_valid_config(const fw::Invoke& invoke) {
    // The config argument is parsed by read_printer_config and then checked, so a configuration
    // that parses but cannot be printed to fails with its refusal text.
    PrinterConfig config = FW_TRY(fw::read_command_arg(invoke, config_key, read_printer_config));
    if (auto refusal = validate_printer_config(config))
        return fw::fail(std::move(*refusal));
    return config;
}

fw::Result<std::vector<std::uint8_t>> decode_payload(const std::string& base64) {
    auto decoded = fw::decode_base64(base64);
    if (!decoded)
        return fw::fail(fmt::format(decode_failed_text, decoded.error()));
    return decoded;
}

// What a print command sends, and where.
struct PrintJob {
    PrinterConfig config;
    std::vector<std::uint8_t> bytes;
};

// Arguments are read in order: the Base64 text, then the config, then the decoding. The first
// failure is the answer, so a missing base64Escpos is reported even when the config is also bad.
fw::Result<PrintJob> raw_escpos_job(const fw::Invoke& invoke) {
    const std::string base64 = FW_TRY(fw::read_text_arg(invoke, bytes_key));
    PrinterConfig config = FW_TRY(read_valid_config(invoke));
    std::vector<std::uint8_t> bytes = FW_TRY(decode_payload(base64));
    // Refused here, so print_job answers before waiting for a turn or opening any connection.
    if (bytes.empty())
        return fw::fail(nothing_to_send_text);
    return PrintJob{std::move(config), std::move(bytes)};
}

fw::Result<PrintJob> test_page_job(const fw::Invoke& invoke) {
    PrinterConfig config = FW_TRY(read_valid_config(invoke));
    // The clock is read here, so the printed time is when the request was read, not when its turn
    // came.
    auto page = build_test_page(config.name, connection_label(config), paper_preset_label(config), config.dot_width,
                                config.codepage, platform::local_time_now());
    return PrintJob{std::move(config), std::move(page)};
}

using JobReader = fw::Result<PrintJob> (*)(const fw::Invoke&);

// Reads the job and sends it at its place in its printer's line; answers null, or the
// first failure.
asio::awaitable<void> print_job(fw::Invoke invoke, PlaceInLine place, JobReader read_job) {
    const fw::Result<PrintJob> job = read_job(invoke);
    if (!job) {
        fw::reject_with_message(invoke, job.error());
        co_return;
    }
    // invoke is a by-value parameter and lives in this coroutine's frame, so it stays valid across
    // the suspension.
    const fw::Status sent = co_await send_to_printer(place, job->config, job->bytes);
    if (sent)
        invoke.resolve(nullptr);
    else
        fw::reject_with_message(invoke, sent.error());
}

fw::Result<fw::Json> raw_escpos_mock(const fw::Invoke& invoke) {
    std::string base64 = FW_TRY(fw::read_text_arg(invoke, bytes_key));
    const bool write_file = FW_TRY(fw::read_bool_arg(invoke, write_file_key));
    const std::vector<std::uint8_t> bytes = FW_TRY(decode_payload(base64));
    if (write_file) {
        const auto path = fw::resolve_temp_dir() / dump_file_name;
        if (auto written = platform::write_shared_folder_file(path, bytes); !written)
            return fw::fail(fmt::format(dump_failed_text, path.string(), written.error()));
        fw::print_to_stderr(dump_written_line, path.string());
    }
    // The unchanged Base64 text is moved into the answer, which is why base64 is not const.
    return fw::Json(std::move(base64));
}

// Connects and writes on the pool for blocking work. The job owns copies of what it
// sends: it may outlive this coroutine when the runtime ends.
asio::awaitable<fw::Status> send_over_transport(const ConnectionConfig& connection,
                                                std::span<const std::uint8_t> bytes) {
    // The connection and the bytes are captured by value, with the span copied into a vector, so
    // the lambda holds no reference into the caller's frame.
    std::move_only_function<fw::Status()> send = [connection,
                                                  bytes = std::vector(bytes.begin(), bytes.end())]() -> fw::Status {
        // The transport lives only inside this call; a failure to open it becomes the returned
        // status.
        auto transport = FW_TRY(open_transport(connection));
        return write_once(*transport, bytes);
    };
    co_return co_await fw::run_blocking(send);
}

}  // namespace

fw::Status write_once(PrinterTransport& transport, std::span<const std::uint8_t> bytes) {
    FW_TRY(transport.write(bytes));
    transport.finish();
    return fw::ok();
}


asio::awaitable<fw::Status> send_to_printer(PlaceInLine& place, const PrinterConfig& config,
                                            std::span<const std::uint8_t> bytes) {
    const auto identity = printer_identity(config.connection);
    if (!identity) {  // The spooler queues its jobs itself.
        place.leave();
        co_return co_await send_over_transport(config.connection, bytes);
    }
    // The turn ends once the central or the transport is done with the printer.
    const DeviceTurn turn = co_await await_device_turn(place, *identity);
    if (const auto* ble = std::get_if<BleConnection>(&config.connection)) {
        // The central is kept as a local so that it stays alive until the BLE send has completed.
        const auto central = platform::open_system_ble_central();
        co_return co_await send_to_ble_printer(*central, steady_ble_clock(), *ble, bytes);
    }
    co_return co_await send_over_transport(config.connection, bytes);
}

asio::awaitable<void> print_raw_escpos(fw::Invoke invoke) {
    // This is a plain function, not a coroutine. take_place_in_line is evaluated as an argument
    // when print_raw_escpos is called, before the lazy awaitable from print_job starts, and that
    // fixes the order among calls.
    return print_job(std::move(invoke), take_place_in_line(), raw_escpos_job);
}

asio::awaitable<void> print_test_page(fw::Invoke invoke) {
    return print_job(std::move(invoke), take_place_in_line(), test_page_job);
}

void print_raw_escpos_mock(const fw::Invoke& invoke) { fw::answer_with(invoke, raw_escpos_mock(invoke)); }

}  // namespace zelv::printer
