/*
 * Parses the page's printer configuration JSON into a PrinterConfig through fw::json_read record
 * layouts. Each struct has a field table, and each entry binds a member to a reader and a key. The
 * connection is an internally tagged variant: its "type" tag comes from the object's members or
 * from the first array element and is mapped to an index in connection_types. The matching layout
 * then reads the remaining members or elements. Paper presets are unit variants, mapped by their
 * position in paper_preset_names.
 */
#include "src/printer/printer_config_reader.hpp"

#include <array>
#include <span>
#include <string_view>

#include "framework/base/json_record.hpp"

namespace zelv::printer {

namespace {

using fw::json_read::field;
using fw::json_read::Json;
using fw::json_read::Presence;
using fw::json_read::RecordLayout;

// The key that selects the connection type; it is read before any other field of the connection.
constexpr std::string_view connection_tag = "type";

// In the order of the ConnectionConfig alternatives.
constexpr std::array<std::string_view, 5> connection_types = {"usb", "serial", "tcp", "system", "ble"};
// In the order of the PaperPreset values.
constexpr std::array<std::string_view, 5> paper_preset_names = {"58mm", "80mm", "80mm_high", "72mm", "custom"};

constexpr std::string_view expected_connection = "internally tagged enum ConnectionConfig";
constexpr std::string_view expected_fewer_elements = "fewer elements in array";

// The array form reads its elements, after the tag, through this same table. The manufacturer and
// product texts may be absent.
constexpr fw::json_read::Field<UsbConnection> usb_fields[] = {
    field<&UsbConnection::vendor_id, fw::json_read::u16>("vendorId"),
    field<&UsbConnection::product_id, fw::json_read::u16>("productId"),
    field<&UsbConnection::manufacturer, fw::json_read::text>("manufacturer", Presence::Optional),
    field<&UsbConnection::product, fw::json_read::text>("product", Presence::Optional),
};
constexpr RecordLayout<UsbConnection> usb_layout{
    "struct variant ConnectionConfig::Usb", "struct variant ConnectionConfig::Usb with 4 elements",
    "4 elements in sequence", usb_fields};

constexpr fw::json_read::Field<SerialConnection> serial_fields[] = {
    field<&SerialConnection::port, fw::json_read::text>("port"),
    field<&SerialConnection::baud_rate, fw::json_read::u32>("baudRate"),
};
constexpr RecordLayout<SerialConnection> serial_layout{
    "struct variant ConnectionConfig::Serial", "struct variant ConnectionConfig::Serial with 2 elements",
    "2 elements in sequence", serial_fields};

constexpr fw::json_read::Field<TcpConnection> tcp_fields[] = {
    field<&TcpConnection::ip, fw::json_read::text>("ip"),
    field<&TcpConnection::port, fw::json_read::u16>("port"),
};
constexpr RecordLayout<TcpConnection> tcp_layout{
    "struct variant ConnectionConfig::Tcp", "struct variant ConnectionConfig::Tcp with 2 elements",
    "2 elements in sequence", tcp_fields};

constexpr fw::json_read::Field<SystemConnection> system_fields[] = {
    field<&SystemConnection::name, fw::json_read::text>("name"),
};
constexpr RecordLayout<SystemConnection> system_layout{
    "struct variant ConnectionConfig::System", "struct variant ConnectionConfig::System with 1 element",
    "1 element in sequence", system_fields};

constexpr fw::json_read::Field<BleConnection> ble_fields[] = {
    field<&BleConnection::device_id, fw::json_read::text>("deviceId"),
    field<&BleConnection::device_name, fw::json_read::text>("deviceName", Presence::OptionalToArrayEnd),
    field<&BleConnection::service_uuid, fw::json_read::text>("serviceUuid"),
    field<&BleConnection::characteristic_uuid, fw::json_read::text>("characteristicUuid"),
};
constexpr RecordLayout<BleConnection> ble_layout{
    "struct variant ConnectionConfig::Ble", "struct variant ConnectionConfig::Ble with 4 elements",
    "4 elements in sequence", ble_fields};

// The variant's fields come from the object's other members (the tag itself is
// no field of any variant, so it is skipped like any undeclared key) or from the
// array's elements after the tag.
template <class Variant>
fw::Result<ConnectionConfig> read_variant(const Json& value, const RecordLayout<Variant>& layout) {
    // FW_TRY unwraps the Variant record, and returning it builds the ConnectionConfig alternative
    // of that type.
    if (value.is_object())
        return FW_TRY(fw::json_read::read_record_members(value.get_ref<const Json::object_t&>(), layout));
    // Only objects and arrays reach this point, and such an array holds at least its tag. So
    // subspan(1) stays in bounds and skips the tag.
    const std::span<const Json> elements(value.get_ref<const Json::array_t&>());
    return FW_TRY(fw::json_read::read_record_elements(elements.subspan(1), layout));
}

fw::Result<ConnectionConfig> read_connection(const Json& value) {
    const Json* tag = nullptr;
    if (value.is_object()) {
        const auto found = value.find(connection_tag);
        tag = found == value.end() ? nullptr : &*found;
    } else if (value.is_array()) {
        tag = value.empty() ? nullptr : &value.front();
    } else {
        // A value that is neither an object nor an array, such as a string or a number, fails at
        // once with the type error.
        return fw::fail(fw::json_read::invalid_type(value, expected_connection));
    }
    // An object without a "type" key and an empty array both leave tag null and fail as a missing
    // "type" field.
    if (tag == nullptr)
        return fw::fail(fw::json_read::missing_field(connection_tag));
    // The tag is judged before any field, whatever the key order.
    switch (FW_TRY(fw::json_read::variant_identifier(*tag, connection_types))) {
    // Indexes follow connection_types, which follow the variant's alternatives, so the tag "tcp"
    // gives 2 and reads a TcpConnection. Any failure of variant_identifier is returned before any
    // field is read.
    case 0:
        return read_variant(value, usb_layout);
    case 1:
        return read_variant(value, serial_layout);
    case 2:
        return read_variant(value, tcp_layout);
    case 3:
        return read_variant(value, system_layout);
    default:  // 4, the last of the names.
        return read_variant(value, ble_layout);
    }
}

fw::Result<PaperPreset> read_paper_preset(const Json& value) {
    // The index from unit_variant is cast straight to the enum, so paper_preset_names must keep
    // the declaration order of PaperPreset. For example, "80mm_high" gives 2, which is Mm80High.
    return static_cast<PaperPreset>(FW_TRY(fw::json_read::unit_variant(value, paper_preset_names)));
}

constexpr fw::json_read::Field<CustomPaper> custom_paper_fields[] = {
    field<&CustomPaper::paper_mm, fw::json_read::u32>("paperMm"),
    field<&CustomPaper::dpi, fw::json_read::u32>("dpi"),
};
constexpr RecordLayout<CustomPaper> custom_paper_layout{
    "struct CustomPaper", "struct CustomPaper with 2 elements", expected_fewer_elements, custom_paper_fields};

// Reads the customPaper value as a whole record of its own, with paperMm and dpi.
fw::Result<CustomPaper> read_custom_paper(const Json& value) {
    return fw::json_read::read_record(value, custom_paper_layout);
}

// Ten entries, matching the count in the layout's "with 10 elements" text. The connection and
// paperPreset entries use this file's own readers instead of a primitive one.
constexpr fw::json_read::Field<PrinterConfig> printer_config_fields[] = {
    field<&PrinterConfig::id, fw::json_read::text>("id"),
    field<&PrinterConfig::name, fw::json_read::text>("name"),
    field<&PrinterConfig::connection, read_connection>("connection"),
    field<&PrinterConfig::codepage, fw::json_read::u8>("codepage", Presence::OptionalToArrayEnd),
    field<&PrinterConfig::paper_preset, read_paper_preset>("paperPreset"),
    field<&PrinterConfig::custom_paper, read_custom_paper>("customPaper", Presence::Optional),
    field<&PrinterConfig::dot_width, fw::json_read::u32>("dotWidth"),
    field<&PrinterConfig::auto_cut, fw::json_read::boolean>("autoCut"),
    field<&PrinterConfig::is_default, fw::json_read::boolean>("isDefault"),
    field<&PrinterConfig::created_at, fw::json_read::text>("createdAt"),
};
constexpr RecordLayout<PrinterConfig> printer_config_layout{
    "struct PrinterConfig", "struct PrinterConfig with 10 elements", expected_fewer_elements,
    printer_config_fields};

}  // namespace

// Reads the config argument of the print commands; the whole record goes through
// printer_config_layout.
fw::Result<PrinterConfig> read_printer_config(const nlohmann::json& value) {
    return fw::json_read::read_record(value, printer_config_layout);
}

}  // namespace zelv::printer
