#pragma once
// A configured printer as the page sends it with each print request.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zelv::printer {

struct UsbConnection {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
};

struct SerialConnection {
    std::string port;
    std::uint32_t baud_rate = 0;
};

struct TcpConnection {
    std::string ip;
    std::uint16_t port = 0;
};

struct SystemConnection {
    std::string name;  // The spooler's printer name.
};

struct BleConnection {
    std::string device_id;
    std::optional<std::string> device_name;
    std::string service_uuid;
    std::string characteristic_uuid;
};

// Alternatives in the order of the "type" names: usb, serial, tcp, system, ble.
using ConnectionConfig = std::variant<UsbConnection, SerialConnection, TcpConnection, SystemConnection, BleConnection>;

enum class PaperPreset { Mm58, Mm80, Mm80High, Mm72, Custom };

struct CustomPaper {
    std::uint32_t paper_mm = 0;
    std::uint32_t dpi = 0;
};

struct PrinterConfig {
    std::string id;
    std::string name;
    ConnectionConfig connection;
    std::optional<std::uint8_t> codepage;
    PaperPreset paper_preset = PaperPreset::Mm58;
    std::optional<CustomPaper> custom_paper;
    std::uint32_t dot_width = 0;
    bool auto_cut = false;
    bool is_default = false;
    std::string created_at;
};

}  // namespace zelv::printer
