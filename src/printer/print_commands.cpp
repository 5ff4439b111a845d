#include "src/printer/print_commands.hpp"

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "framework/base/base64.hpp"
#include "framework/ipc/command_args.hpp"
#include "framework/os/folders.hpp"
#include "src/platform/local_time.hpp"
#include "src/platform/shared_folder_file.hpp"
#include "src/printer/printer_config_checks.hpp"
#include "src/printer/printer_config_reader.hpp"
#include "src/printer/test_page.hpp"
#include "src/printer/transport.hpp"

namespace zelv::printer {
namespace {

constexpr const char* bytes_key = "base64Escpos";
constexpr const char* config_key = "config";
constexpr const char* write_file_key = "writeFile";
constexpr const char* dump_file_name = "zelv_raw_escpos.bin";

constexpr const char* decode_failed_text = "base64 decode: {}";
constexpr const char* nothing_to_send_text = "Gönderilecek ESC/POS baytı boş.";
constexpr const char* dump_failed_text = "Dosya yazılamadı ({}): {}";
constexpr const char* dump_written_line = "[zelv] Raw ESC/POS yazıldı: {}\n";
// FIXME: Bluetooth LE printers are refused until the asynchronous BLE path exists.
constexpr const char* ble_unsupported_text = "BLE yazdırma henüz desteklenmiyor.";

fw::Result<PrinterConfig> read_valid_config(const fw::Invoke& invoke) {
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

fw::Result<fw::Json> raw_escpos(const fw::Invoke& invoke) {
    const std::string base64 = FW_TRY(fw::read_text_arg(invoke, bytes_key));
    const PrinterConfig config = FW_TRY(read_valid_config(invoke));
    const std::vector<std::uint8_t> bytes = FW_TRY(decode_payload(base64));
    if (bytes.empty())
        return fw::fail(nothing_to_send_text);
    FW_TRY(send_to_printer(config, bytes));
    return fw::Json(nullptr);
}

fw::Result<fw::Json> test_page(const fw::Invoke& invoke) {
    const PrinterConfig config = FW_TRY(read_valid_config(invoke));
    const auto page = build_test_page(config.name, connection_label(config), paper_preset_label(config),
                                      config.dot_width, config.codepage, platform::local_time_now());
    FW_TRY(send_to_printer(config, page));
    return fw::Json(nullptr);
}

fw::Result<fw::Json> raw_escpos_mock(const fw::Invoke& invoke) {
    std::string base64 = FW_TRY(fw::read_text_arg(invoke, bytes_key));
    const bool write_file = FW_TRY(fw::read_bool_arg(invoke, write_file_key));
    const std::vector<std::uint8_t> bytes = FW_TRY(decode_payload(base64));
    if (write_file) {
        const auto path = fw::resolve_temp_dir() / dump_file_name;
        if (auto written = platform::write_shared_folder_file(path, bytes); !written)
            return fw::fail(fmt::format(dump_failed_text, path.string(), written.error()));
        fmt::print(stderr, dump_written_line, path.string());
    }
    return fw::Json(std::move(base64));
}

}  // namespace

fw::Status send_to_printer(const PrinterConfig& config, std::span<const std::uint8_t> bytes) {
    if (std::holds_alternative<BleConnection>(config.connection))
        return fw::fail(ble_unsupported_text);
    auto transport = FW_TRY(open_transport(config.connection));
    FW_TRY(transport->write(bytes));
    transport->finish();
    return fw::ok();
}

void print_raw_escpos(const fw::Invoke& invoke) { fw::answer_with(invoke, raw_escpos(invoke)); }

void print_test_page(const fw::Invoke& invoke) { fw::answer_with(invoke, test_page(invoke)); }

void print_raw_escpos_mock(const fw::Invoke& invoke) { fw::answer_with(invoke, raw_escpos_mock(invoke)); }

}  // namespace zelv::printer
