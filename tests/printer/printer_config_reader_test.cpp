/*
 * Tests `read_printer_config`, which reads a `PrinterConfig` from JSON given as an object or as a
 * positional array of ten elements, and returns the first error as text. The connection inside is
 * tagged by its `type`, either as a member or as the first element of an array. Its other fields
 * are read after the tag, whatever the key order. Cases fix each message, the order in which
 * failures are found, and how `fw::read_command_arg` puts the reader's error into a command
 * rejection.
 */
#include "src/printer/printer_config_reader.hpp"

#include <gtest/gtest.h>

#include "framework/ipc/command_args.hpp"

namespace zelv::printer {
namespace {

using Json = nlohmann::json;

// The record as the page sends it, its own members feedLines and fontTemplate included.
Json base_record() {
    // `feedLines` and `fontTemplate` are not configuration fields, and the base record still
    // reads, so unknown members are ignored.
    return Json::parse(R"({
        "id": "printer-1",
        "name": "Kasa Yazıcı",
        "connection": {"type": "tcp", "ip": "192.168.1.50", "port": 9100},
        "codepage": 61,
        "paperPreset": "80mm",
        "customPaper": {"paperMm": 80, "dpi": 203},
        "dotWidth": 576,
        "autoCut": true,
        "isDefault": false,
        "createdAt": "2024-05-01T10:00:00.000Z",
        "feedLines": 3,
        "fontTemplate": "compact"
    })");
}

// One change to the base record: a JSON pointer and the value to put there, or
// nullptr to remove the member.
struct Edit {
    // A JSON pointer into the base record.
    const char* pointer;
    // JSON text for the new value, or null to remove the member.
    const char* value;
};

// Edits apply in order to a fresh base record each time. A removal erases the last token from the
// parent, and a set parses the text, creating the member if it is missing.
Json edited(std::initializer_list<Edit> edits) {
    Json record = base_record();
    for (const auto& edit : edits) {
        const Json::json_pointer pointer(edit.pointer);
        if (edit.value == nullptr)
            record[pointer.parent_pointer()].erase(pointer.back());
        else
            record[pointer] = Json::parse(edit.value);
    }
    return record;
}

struct EditCase {
    // Edits applied together to one record.
    std::initializer_list<Edit> edits;
    std::string_view error;  // Empty when the record reads.
};

// Notable rules: a code page may be absent or null and must fit u8, so 255 reads and 300 does not.
// Custom paper may be a two-element array. `5.76e2` is a floating-point number even though its
// value is whole. Keys are case-sensitive, so `DotWidth` does not stand in for `dotWidth`.
TEST(PrinterConfigReader, ObjectFormRulesAndMessages) {
    const EditCase cases[] = {
        {{}, ""},
        {{{"/codepage", nullptr}, {"/customPaper", nullptr}}, ""},
        {{{"/codepage", "null"}}, ""},
        {{{"/codepage", "255"}}, ""},
        {{{"/codepage", "300"}}, "invalid value: integer `300`, expected u8"},
        {{{"/codepage", "-1"}}, "invalid value: integer `-1`, expected u8"},
        {{{"/customPaper/paperMm", "57.5"}}, "invalid type: floating point `57.5`, expected u32"},
        {{{"/customPaper/dpi", nullptr}}, "missing field `dpi`"},
        {{{"/customPaper", "[80, 203]"}}, ""},
        {{{"/customPaper", "[80]"}}, "invalid length 1, expected struct CustomPaper with 2 elements"},
        {{{"/customPaper", "[80, 203, 1]"}}, "invalid length 3, expected fewer elements in array"},
        {{{"/customPaper", "\"80x203\""}}, "invalid type: string \"80x203\", expected struct CustomPaper"},
        {{{"/dotWidth", "0"}}, ""},
        {{{"/dotWidth", "4294967296"}}, "invalid value: integer `4294967296`, expected u32"},
        {{{"/dotWidth", "5.76e2"}}, "invalid type: floating point `576.0`, expected u32"},
        {{{"/dotWidth", nullptr}}, "missing field `dotWidth`"},
        {{{"/dotWidth", nullptr}, {"/DotWidth", "576"}}, "missing field `dotWidth`"},
        {{{"/createdAt", "\"\""}}, ""},
        {{{"/createdAt", "null"}}, "invalid type: null, expected a string"},
        {{{"/name", "\"\""}}, ""},
        {{{"/name", "7"}}, "invalid type: integer `7`, expected a string"},
        {{{"/autoCut", "1"}}, "invalid type: integer `1`, expected a boolean"},
        {{{"/isDefault", "null"}}, "invalid type: null, expected a boolean"},
        // Paper presets: a name, or an object whose single key is the name.
        {{{"/paperPreset", R"({"80mm": null})"}}, ""},
        {{{"/paperPreset", "\"80mm_high\""}}, ""},
        {{{"/paperPreset", "{}"}}, "invalid value: map, expected map with a single key"},
        {{{"/paperPreset", R"({"58mm": null, "80mm": null})"}}, "invalid value: map, expected map with a single key"},
        {{{"/paperPreset", R"({"80mm": 1})"}}, "invalid type: integer `1`, expected unit"},
        {{{"/paperPreset", R"({"80MM": 1})"}},
         "unknown variant `80MM`, expected one of `58mm`, `80mm`, `80mm_high`, `72mm`, `custom`"},
        {{{"/paperPreset", "\"80MM\""}},
         "unknown variant `80MM`, expected one of `58mm`, `80mm`, `80mm_high`, `72mm`, `custom`"},
        {{{"/paperPreset", "5"}}, "invalid type: integer `5`, expected string or map"},
        {{{"/paperPreset", "null"}}, "invalid type: null, expected string or map"},
        {{{"/paperPreset", nullptr}}, "missing field `paperPreset`"},
        // Connections.
        {{{"/connection", "null"}}, "invalid type: null, expected internally tagged enum ConnectionConfig"},
        {{{"/connection", "\"tcp\""}}, "invalid type: string \"tcp\", expected internally tagged enum ConnectionConfig"},
        {{{"/connection/type", nullptr}}, "missing field `type`"},
        {{{"/connection", "{}"}}, "missing field `type`"},
        {{{"/connection/type", "\"USB\""}}, "unknown variant `USB`, expected one of `usb`, `serial`, `tcp`, `system`, `ble`"},
        {{{"/connection/type", "1"}}, "invalid type: integer `1`, expected variant identifier"},
        {{{"/connection/port", "70000"}}, "invalid value: integer `70000`, expected u16"},
        {{{"/connection/port", "\"9100\""}}, "invalid type: string \"9100\", expected u16"},
        {{{"/connection/port", "null"}}, "invalid type: null, expected u16"},
        {{{"/connection/port", nullptr}}, "missing field `port`"},
        {{{"/connection/name", "\"EPSON\""}}, ""},
        {{{"/connection", R"({"type": "system"})"}}, "missing field `name`"},
        {{{"/connection", R"({"type": "system", "name": ""})"}}, ""},
        {{{"/connection", R"({"type": "serial", "port": "COM3", "baudRate": 9600})"}}, ""},
        {{{"/connection", R"({"type": "usb", "vendorId": 1208, "productId": 3605})"}}, ""},
        {{{"/connection", R"({"type": "usb", "vendorId": 1208, "productId": 3605, "product": null})"}}, ""},
        {{{"/connection", R"({"type": "usb", "vendorId": 1208})"}}, "missing field `productId`"},
        {{{"/connection", R"({"type": "usb", "vendorId": 1208, "productId": 1, "manufacturer": 5})"}},
         "invalid type: integer `5`, expected a string"},
        {{{"/connection", R"({"type": "ble", "deviceId": "AA", "serviceUuid": "s", "characteristicUuid": "c"})"}}, ""},
        {{{"/connection", R"({"type": "ble", "deviceId": "AA", "serviceUuid": "s"})"}},
         "missing field `characteristicUuid`"},
        // The tag is judged first, whatever the key order; the other members then go in key order.
        {{{"/connection", R"({"type": "USB", "baudRate": "fast"})"}},
         "unknown variant `USB`, expected one of `usb`, `serial`, `tcp`, `system`, `ble`"},
        {{{"/connection", R"({"type": "serial", "port": 3, "baudRate": "fast"})"}},
         "invalid type: string \"fast\", expected u32"},
        {{{"/connection", R"({"type": "serial", "port": 3})"}}, "invalid type: integer `3`, expected a string"},
        // Members fail in key order; missing fields come after every member, in declaration order.
        {{{"/id", nullptr}, {"/dotWidth", nullptr}}, "missing field `id`"},
        {{{"/connection", "null"}, {"/dotWidth", "\"wide\""}},
         "invalid type: null, expected internally tagged enum ConnectionConfig"},
        {{{"/connection", "null"}, {"/autoCut", "\"yes\""}}, "invalid type: string \"yes\", expected a boolean"},
        {{{"/id", nullptr}, {"/dotWidth", "-8"}}, "invalid value: integer `-8`, expected u32"},
    };
    // A record that reads when it should fail reports "(read)", so the comparison fails and shows
    // the record.
    for (const auto& c : cases) {
        const Json record = edited(c.edits);
        auto read = read_printer_config(record);
        if (c.error.empty())
            EXPECT_TRUE(read.has_value()) << record.dump() << ": " << read.error();
        else
            EXPECT_EQ(read.has_value() ? "(read)" : read.error(), c.error) << record.dump();
    }
}

// Every field of the base record comes through with its value, including the nested TCP connection
// and custom paper.
TEST(PrinterConfigReader, ObjectFormFillsEveryField) {
    auto read = read_printer_config(base_record());
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->id, "printer-1");
    EXPECT_EQ(read->name, "Kasa Yazıcı");
    const auto* tcp = std::get_if<TcpConnection>(&read->connection);
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->ip, "192.168.1.50");
    EXPECT_EQ(tcp->port, 9100);
    EXPECT_EQ(read->codepage, 61);
    EXPECT_EQ(read->paper_preset, PaperPreset::Mm80);
    ASSERT_TRUE(read->custom_paper.has_value());
    EXPECT_EQ(read->custom_paper->paper_mm, 80u);
    EXPECT_EQ(read->custom_paper->dpi, 203u);
    EXPECT_EQ(read->dot_width, 576u);
    EXPECT_TRUE(read->auto_cut);
    EXPECT_FALSE(read->is_default);
    EXPECT_EQ(read->created_at, "2024-05-01T10:00:00.000Z");

    // Removing the code page and setting custom paper to null both give an empty optional.
    auto bare = read_printer_config(edited({{"/codepage", nullptr}, {"/customPaper", "null"}}));
    ASSERT_TRUE(bare.has_value()) << bare.error();
    EXPECT_EQ(bare->codepage, std::nullopt);
    EXPECT_EQ(bare->custom_paper.has_value(), false);
}

TEST(PrinterConfigReader, EveryPresetAndConnectionTypeReadsAsItself) {
    // Each preset name maps to its own enumerator.
    const std::pair<const char*, PaperPreset> presets[] = {
        {"58mm", PaperPreset::Mm58}, {"80mm", PaperPreset::Mm80}, {"80mm_high", PaperPreset::Mm80High},
        {"72mm", PaperPreset::Mm72}, {"custom", PaperPreset::Custom}};
    for (const auto& [name, preset] : presets) {
        Json record = base_record();
        record["paperPreset"] = name;
        EXPECT_EQ(read_printer_config(record)->paper_preset, preset) << name;
    }
    // The expected index is the connection's place in the variant. Members that belong to another
    // connection type, such as `ip` on serial or `name` on tcp, are ignored.
    const std::pair<const char*, std::size_t> connections[] = {
        {R"({"type": "usb", "vendorId": 10, "productId": 255, "manufacturer": "EPSON", "product": "TM"})", 0},
        {R"({"type": "serial", "port": "COM3", "baudRate": 9600, "ip": 7})", 1},
        {R"({"type": "tcp", "ip": "10.0.0.2", "port": 9100, "name": "x"})", 2},
        {R"({"type": "system", "name": "EPSON TM-T20"})", 3},
        {R"({"type": "ble", "deviceId": "AA", "deviceName": "P", "serviceUuid": "s", "characteristicUuid": "c"})", 4},
    };
    for (const auto& [json, index] : connections) {
        Json record = base_record();
        record["connection"] = Json::parse(json);
        auto read = read_printer_config(record);
        ASSERT_TRUE(read.has_value()) << json << ": " << read.error();
        EXPECT_EQ(read->connection.index(), index) << json;
    }
    Json record = base_record();
    record["connection"] = Json::parse(connections[0].first);
    // The optional USB names read from their strings.
    const auto usb = std::get<UsbConnection>(read_printer_config(record)->connection);
    EXPECT_EQ(usb.vendor_id, 10);
    EXPECT_EQ(usb.product_id, 255);
    EXPECT_EQ(usb.manufacturer, "EPSON");
    EXPECT_EQ(usb.product, "TM");
}

struct TextCase {
    const char* json;
    std::string_view error;  // Empty when the record reads.
};

// In array form the fields are positional and exactly ten elements are required. Elements are read
// before the length is judged, so the eleven-element array with a null connection fails on the
// connection first.
TEST(PrinterConfigReader, ArrayFormRulesAndMessages) {
    const TextCase cases[] = {
        {R"(["p", "Kasa", {"type": "system", "name": "EPSON"}, null, "80mm", null, 576, true, false, "2024"])", ""},
        {R"(["p", "Kasa", {"type": "system", "name": "EPSON"}, null, "80mm", null, 576, true, false])",
         "invalid length 9, expected struct PrinterConfig with 10 elements"},
        {R"(["p", "Kasa", {"type": "system", "name": "EPSON"}, null, "80mm", null, 576, true, false, "2024", 1])",
         "invalid length 11, expected fewer elements in array"},
        {R"(["p", "Kasa", null, null, "80mm", null, 576, true, false, "2024", 1])",
         "invalid type: null, expected internally tagged enum ConnectionConfig"},
        // An array that ends at the code page leaves it none; the custom paper takes no such default.
        {R"(["p", "Kasa", ["system", "EPSON"]])", "invalid length 4, expected struct PrinterConfig with 10 elements"},
        {R"(["p", "Kasa", ["system", "EPSON"], 61, "80mm"])",
         "invalid length 5, expected struct PrinterConfig with 10 elements"},
        {"[]", "invalid length 0, expected struct PrinterConfig with 10 elements"},
        {"null", "invalid type: null, expected struct PrinterConfig"},
        {"\"config\"", "invalid type: string \"config\", expected struct PrinterConfig"},
        {"true", "invalid type: boolean `true`, expected struct PrinterConfig"},
    };
    for (const auto& c : cases) {
        auto read = read_printer_config(Json::parse(c.json));
        if (c.error.empty())
            EXPECT_TRUE(read.has_value()) << c.json << ": " << read.error();
        else
            EXPECT_EQ(read.has_value() ? "(read)" : read.error(), c.error) << c.json;
    }

    // In array form the connection can itself be an array, the preset a single-key map and the
    // custom paper an array.
    auto read = read_printer_config(Json::parse(R"(["p", "Kasa", ["system", "EPSON"], null, {"custom": null},
                                                   [80, 203], 576, true, false, ""])"));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(std::get<SystemConnection>(read->connection).name, "EPSON");
    EXPECT_EQ(read->codepage, std::nullopt);
    EXPECT_EQ(read->paper_preset, PaperPreset::Custom);
    EXPECT_EQ(read->custom_paper->dpi, 203u);
}

TEST(PrinterConfigReader, ConnectionArrayFormRulesAndMessages) {
    const TextCase cases[] = {
        {R"(["tcp", "10.0.0.2", 9100])", ""},
        {R"(["tcp", "10.0.0.2"])", "invalid length 1, expected struct variant ConnectionConfig::Tcp with 2 elements"},
        {R"(["tcp", "10.0.0.2", 70000])", "invalid value: integer `70000`, expected u16"},
        {R"(["system", "EPSON", "Zebra"])", "invalid length 2, expected 1 element in sequence"},
        {R"(["system"])", "invalid length 0, expected struct variant ConnectionConfig::System with 1 element"},
        {R"(["serial", "COM3", 9600, 1])", "invalid length 3, expected 2 elements in sequence"},
        {R"(["serial", "COM3"])", "invalid length 1, expected struct variant ConnectionConfig::Serial with 2 elements"},
        {R"(["usb", 10, 255, null, null])", ""},
        {R"(["usb", 10, 255])", "invalid length 2, expected struct variant ConnectionConfig::Usb with 4 elements"},
        {R"(["usb", 10, 255, null, null, 1])", "invalid length 5, expected 4 elements in sequence"},
        {R"(["ble", "AA", null, "s", "c"])", ""},
        // The device name may be left off only where the array ends, so this fails one further.
        {R"(["ble", "AA"])", "invalid length 2, expected struct variant ConnectionConfig::Ble with 4 elements"},
        {R"(["ble", "AA", "P", "s", "c", "x"])", "invalid length 5, expected 4 elements in sequence"},
        {"[]", "missing field `type`"},
        {"[1]", "invalid type: integer `1`, expected variant identifier"},
        {R"(["Tcp", "10.0.0.2", 9100])", "unknown variant `Tcp`, expected one of `usb`, `serial`, `tcp`, `system`, `ble`"},
        {"5", "invalid type: integer `5`, expected internally tagged enum ConnectionConfig"},
    };
    for (const auto& c : cases) {
        Json record = base_record();
        record["connection"] = Json::parse(c.json);
        auto read = read_printer_config(record);
        if (c.error.empty())
            EXPECT_TRUE(read.has_value()) << c.json << ": " << read.error();
        else
            EXPECT_EQ(read.has_value() ? "(read)" : read.error(), c.error) << c.json;
    }

    // Array fields fill the TCP connection in declaration order, ip then port.
    Json record = base_record();
    record["connection"] = Json::parse(R"(["tcp", "10.0.0.2", 9100])");
    const auto tcp = std::get<TcpConnection>(read_printer_config(record)->connection);
    EXPECT_EQ(tcp.ip, "10.0.0.2");
    EXPECT_EQ(tcp.port, 9100);
}

// `read_command_arg` puts the argument and command names in front of the reader's own message, for
// a null config and for a missing field alike.
TEST(PrinterConfigReader, AsCommandArgumentItsFailureRejectsTheCall) {
    fw::Invoke invoke;
    invoke.command = "print_test_page";
    invoke.args = Json{{"config", nullptr}};
    auto read = fw::read_command_arg(invoke, "config", read_printer_config);
    EXPECT_EQ(read.has_value() ? "(read)" : read.error(),
              "invalid args `config` for command `print_test_page`: invalid type: null, expected struct PrinterConfig");

    invoke.args = Json{{"config", edited({{"/dotWidth", nullptr}})}};
    read = fw::read_command_arg(invoke, "config", read_printer_config);
    EXPECT_EQ(read.has_value() ? "(read)" : read.error(),
              "invalid args `config` for command `print_test_page`: missing field `dotWidth`");
}

}  // namespace
}  // namespace zelv::printer
