/*
 * Tests the configuration checks on `PrinterConfig` values built directly.
 * `validate_printer_config` returns the first failing rule's refusal text, or nothing.
 * `connection_label` and `paper_preset_label` give the display texts for a connection and a paper
 * preset.
 */
#include "src/printer/printer_config_checks.hpp"

#include <gtest/gtest.h>

namespace zelv::printer {
namespace {

// Refusal texts, compared verbatim with what validation returns.
constexpr std::string_view dot_width_refusal = "Geçersiz dot width: 8'in katı ve sıfırdan büyük olmalı.";
constexpr std::string_view serial_refusal = "Seri port boş olamaz.";
constexpr std::string_view tcp_refusal = "TCP bağlantısı için geçerli IP ve port gerekli.";
constexpr std::string_view system_refusal = "Yazıcı adı boş olamaz.";
constexpr std::string_view ble_refusal = "BLE cihaz kimliği boş olamaz.";

// Fixes the fields validation does not check, so each case varies only the connection and the dot
// width.
PrinterConfig config_with(ConnectionConfig connection, std::uint32_t dot_width = 576) {
    PrinterConfig config;
    config.id = "printer-1";
    config.name = "Kasa";
    config.connection = std::move(connection);
    config.paper_preset = PaperPreset::Mm80;
    config.dot_width = dot_width;
    return config;
}

const TcpConnection network_printer{"192.168.1.50", 9100};

struct ValidationCase {
    PrinterConfig config;
    std::string_view refusal;  // Empty when the configuration passes.
};

// Dot width is checked first and must be a nonzero multiple of 8: 8 passes, while 0, 4 and 580
// fail. A serial port that is empty and has dot width 0 therefore gets the dot width refusal. Text
// made only of whitespace counts as empty, Unicode spaces included. A baud rate of 0 and an IP
// with spaces around it pass, but TCP port 0 does not.
TEST(PrinterConfigChecks, ValidationRefusesWithTheFirstFailingRule) {
    const ValidationCase cases[] = {
        {config_with(network_printer, 576), ""},
        {config_with(network_printer, 384), ""},
        {config_with(network_printer, 8), ""},
        {config_with(network_printer, 0), dot_width_refusal},
        {config_with(network_printer, 580), dot_width_refusal},
        {config_with(network_printer, 4), dot_width_refusal},
        {config_with(SerialConnection{"", 9600}, 0), dot_width_refusal},
        {config_with(SerialConnection{"COM3", 0}), ""},
        {config_with(SerialConnection{"   ", 9600}), serial_refusal},
        {config_with(SerialConnection{"\t\u3000", 9600}), serial_refusal},
        {config_with(TcpConnection{"", 9100}), tcp_refusal},
        {config_with(TcpConnection{"   ", 9100}), tcp_refusal},
        {config_with(TcpConnection{"192.168.1.50", 0}), tcp_refusal},
        {config_with(TcpConnection{" 192.168.1.50 ", 9100}), ""},
        {config_with(SystemConnection{"\u00A0"}), system_refusal},
        {config_with(SystemConnection{""}), system_refusal},
        {config_with(SystemConnection{"EPSON TM-T20"}), ""},
        {config_with(BleConnection{"AA:BB", std::nullopt, "", ""}), ""},
        {config_with(BleConnection{"\u2028", std::string("P"), "s", "c"}), ble_refusal},
        {config_with(UsbConnection{0, 0, std::nullopt, std::nullopt}), ""},
    };
    for (const auto& c : cases) {
        const auto refusal = validate_printer_config(c.config);
        // The failure message carries the connection label and the dot width, so a failing case is
        // easy to find.
        EXPECT_EQ(refusal.value_or(""), c.refusal) << connection_label(c.config) << " / " << c.config.dot_width;
    }
}

// Id, name, creation time, code page and a custom preset without custom paper are not checked.
TEST(PrinterConfigChecks, ValidationIgnoresWhatNoRuleNames) {
    PrinterConfig config = config_with(network_printer);
    config.id.clear();
    config.name = " ";
    config.created_at.clear();
    config.codepage = 255;
    config.paper_preset = PaperPreset::Custom;  // Without a custom paper.
    EXPECT_EQ(validate_printer_config(config), std::nullopt);
}

struct LabelCase {
    ConnectionConfig connection;
    std::string_view label;
};

// A USB label shows the vendor and product ids as four uppercase hex digits. A product name, when
// present, replaces the label even if it is empty or padded, and a manufacturer alone does not. A
// BLE device name likewise replaces the label, while TCP labels keep the IP untrimmed.
TEST(PrinterConfigChecks, ConnectionLabels) {
    const LabelCase cases[] = {
        {UsbConnection{0, 0, std::nullopt, std::nullopt}, "USB 0000:0000"},
        {UsbConnection{10, 255, std::string("EPSON"), std::nullopt}, "USB 000A:00FF"},
        {UsbConnection{0xABCD, 0xFFFF, std::nullopt, std::nullopt}, "USB ABCD:FFFF"},
        {UsbConnection{10, 255, std::nullopt, std::string(" TM-T20 ")}, " TM-T20 "},
        {UsbConnection{10, 255, std::nullopt, std::string()}, ""},
        {SerialConnection{"COM3", 9600}, "COM3 @ 9600 baud"},
        {TcpConnection{"192.168.1.50", 9100}, "192.168.1.50:9100"},
        {TcpConnection{" 10.0.0.2 ", 9100}, " 10.0.0.2 :9100"},
        {SystemConnection{"EPSON TM-T20"}, "Windows Print Spooler (EPSON TM-T20)"},
        {BleConnection{"AA:BB", std::nullopt, "s", "c"}, "Bluetooth (AA:BB)"},
        {BleConnection{"AA:BB", std::string("Kasa BLE"), "s", "c"}, "Kasa BLE"},
        {BleConnection{"AA:BB", std::string(), "s", "c"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(connection_label(config_with(c.connection)), c.label);
}

struct PaperCase {
    PaperPreset preset;
    std::optional<CustomPaper> custom_paper;
    std::string_view label;
};

// Custom paper affects the label only for the custom preset; a custom preset with no custom paper
// gets the fixed generic text.
TEST(PrinterConfigChecks, PaperPresetLabels) {
    const PaperCase cases[] = {
        {PaperPreset::Mm58, std::nullopt, "58mm Standart"},
        {PaperPreset::Mm58, CustomPaper{80, 203}, "58mm Standart"},
        {PaperPreset::Mm80, std::nullopt, "80mm Standart"},
        {PaperPreset::Mm80High, std::nullopt, "80mm Yüksek Çözünürlük"},
        {PaperPreset::Mm72, CustomPaper{72, 180}, "72mm"},
        {PaperPreset::Custom, CustomPaper{80, 203}, "80mm @ 203 DPI"},
        {PaperPreset::Custom, CustomPaper{0, 0}, "0mm @ 0 DPI"},
        {PaperPreset::Custom, std::nullopt, "Özel"},
    };
    for (const auto& c : cases) {
        PrinterConfig config = config_with(network_printer);
        config.paper_preset = c.preset;
        config.custom_paper = c.custom_paper;
        EXPECT_EQ(paper_preset_label(config), c.label);
    }
}

}  // namespace
}  // namespace zelv::printer
