/*
 * Checks a PrinterConfig before printing and builds the paper and connection labels that the test
 * page prints. Both visit the connection variant with one lambda per alternative, joined by the
 * Overloaded helper. The check returns the first refusal text, or none.
 */
#include "src/printer/printer_config_checks.hpp"

#include <fmt/format.h>

#include "framework/base/unicode_text.hpp"

namespace zelv::printer {

namespace {

constexpr std::string_view invalid_dot_width_text = "Geçersiz dot width: 8'in katı ve sıfırdan büyük olmalı.";
constexpr std::string_view empty_serial_port_text = "Seri port boş olamaz.";
constexpr std::string_view invalid_tcp_text = "TCP bağlantısı için geçerli IP ve port gerekli.";
constexpr std::string_view empty_printer_name_text = "Yazıcı adı boş olamaz.";
constexpr std::string_view empty_ble_device_text = "BLE cihaz kimliği boş olamaz.";

constexpr std::string_view custom_paper_label_form = "{}mm @ {} DPI";
constexpr std::string_view usb_label_form = "USB {:04X}:{:04X}";
constexpr std::string_view serial_label_form = "{} @ {} baud";
constexpr std::string_view tcp_label_form = "{}:{}";
constexpr std::string_view system_label_form = "Windows Print Spooler ({})";
constexpr std::string_view ble_label_form = "Bluetooth ({})";

// Inherits the call operator of every lambda it is built from, so std::visit picks the one whose
// parameter matches the active alternative.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;  // Clang 14 does not deduce aggregates.

// Turns a refusal text into the optional result, so both branches of each conditional check have
// one type.
std::optional<std::string> refusal(std::string_view text) { return std::string(text); }

std::optional<std::string> validate_connection(const ConnectionConfig& connection) {
    // The USB lambda names its return type because it only returns nullopt, and std::visit needs
    // every alternative to return the same type. USB connections are never refused.
    return std::visit(
        Overloaded{
            [](const UsbConnection&) -> std::optional<std::string> { return std::nullopt; },
            [](const SerialConnection& serial) {
                return fw::is_blank(serial.port) ? refusal(empty_serial_port_text) : std::nullopt;
            },
            [](const TcpConnection& tcp) {
                // A blank ip and a port of 0 give the same refusal.
                return fw::is_blank(tcp.ip) || tcp.port == 0 ? refusal(invalid_tcp_text) : std::nullopt;
            },
            [](const SystemConnection& system) {
                return fw::is_blank(system.name) ? refusal(empty_printer_name_text) : std::nullopt;
            },
            [](const BleConnection& ble) {
                return fw::is_blank(ble.device_id) ? refusal(empty_ble_device_text) : std::nullopt;
            },
        },
        connection);
}

}  // namespace

std::optional<std::string> validate_printer_config(const PrinterConfig& config) {
    // The width must be a positive multiple of eight: 384 passes (48 × 8), while 0 and 380
    // (remainder 4) are refused. The connection is checked only once the width has passed.
    if (config.dot_width == 0 || config.dot_width % 8 != 0)
        return refusal(invalid_dot_width_text);
    return validate_connection(config.connection);
}

std::string paper_preset_label(const PrinterConfig& config) {
    switch (config.paper_preset) {
    case PaperPreset::Mm58:
        return "58mm Standart";
    case PaperPreset::Mm80:
        return "80mm Standart";
    case PaperPreset::Mm80High:
        return "80mm Yüksek Çözünürlük";
    case PaperPreset::Mm72:
        return "72mm";
    case PaperPreset::Custom:
        break;
    }
    // Custom without a customPaper gets the plain fallback label. With paper_mm 80 and dpi 203 the
    // label reads "80mm @ 203 DPI".
    if (!config.custom_paper)
        return "Özel";
    return fmt::format(custom_paper_label_form, config.custom_paper->paper_mm, config.custom_paper->dpi);
}

std::string connection_label(const PrinterConfig& config) {
    return std::visit(
        Overloaded{
            [](const UsbConnection& usb) {
                // Without a product text, each id is shown as four uppercase hex digits: vendor
                // 0x1234 and product 0xAB give "USB 1234:00AB".
                return usb.product ? *usb.product
                                   : fmt::format(usb_label_form, usb.vendor_id, usb.product_id);
            },
            [](const SerialConnection& serial) {
                return fmt::format(serial_label_form, serial.port, serial.baud_rate);
            },
            [](const TcpConnection& tcp) { return fmt::format(tcp_label_form, tcp.ip, tcp.port); },
            [](const SystemConnection& system) {
                return fmt::format(system_label_form, system.name);
            },
            [](const BleConnection& ble) {
                // A BLE printer without a device name is labelled by its device id.
                return ble.device_name ? *ble.device_name : fmt::format(ble_label_form, ble.device_id);
            },
        },
        config.connection);
}

}  // namespace zelv::printer
