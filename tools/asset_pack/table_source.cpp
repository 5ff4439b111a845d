#include "tools/asset_pack/table_source.hpp"

#include <fmt/format.h>

namespace asset_pack {
namespace {

// Source characters per line of a byte literal.
constexpr std::size_t literal_line_width = 120;

// Writes bytes as adjacent string literals, which GCC reads far faster than a list
// of numbers. Every escape has all three octal digits, so a digit after it is
// never taken for part of it; "?" is escaped too, as trigraphs once were.
void append_literal(std::string& out, std::string_view bytes, std::string_view indent) {
    out += indent;
    out += '"';
    std::size_t line = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (line >= literal_line_width) {
            out += "\"\n";
            out += indent;
            out += '"';
            line = 0;
        }
        if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\' && byte != '?') {
            out += c;
            line += 1;
        } else {
            out += fmt::format("\\{:03o}", byte);
            line += 4;
        }
    }
    out += '"';
}

std::string_view as_chars(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string table_source(const PackedTable& table) {
    std::string out =
        "// Generated at build time by tools/asset_pack. Do not edit.\n"
        "#include \"src/context/embedded_assets.hpp\"\n\n"
        "namespace zelv {\nnamespace {\n\n";
    const auto& assets = table.assets();
    for (std::size_t i = 0; i < assets.size(); ++i) {
        // The literal's terminating NUL is one byte more than the entry's span covers.
        out += fmt::format("constexpr unsigned char asset_{}[] =\n", i);
        append_literal(out, as_chars(assets[i].brotli), "    ");
        out += ";\n\n";
    }
    if (!assets.empty()) {
        out += "constexpr fw::AssetEntry entries[] = {\n";
        for (std::size_t i = 0; i < assets.size(); ++i) {
            out += "    {";
            append_literal(out, assets[i].path, "");
            out += fmt::format(", {{asset_{}, {}}}, {}}},\n", i, assets[i].brotli.size(), assets[i].decoded_size);
        }
        out += "};\n\n";
    }
    if (!table.pairs().empty()) {
        out += "constexpr fw::DisplacementPair displacements[] = {\n";
        for (const fw::DisplacementPair& pair : table.pairs())
            out += fmt::format("    {{{}, {}}},\n", pair.d1, pair.d2);
        out += "};\n\n";
    }
    if (!table.script_hashes().empty()) {
        out += "constexpr std::string_view script_hashes[] = {\n";
        for (const std::string& hash : table.script_hashes()) {
            append_literal(out, hash, "    ");
            out += ",\n";
        }
        out += "};\n\n";
    }
    out += fmt::format("constexpr fw::AssetTable table{{\n    {:#018x}ULL,\n    {},\n    {},\n    {},\n    {{}},\n}};\n\n",
                       table.key(), table.pairs().empty() ? "{}" : "displacements",
                       assets.empty() ? "{}" : "entries", table.script_hashes().empty() ? "{}" : "script_hashes");
    out += "}  // namespace\n\n"
           "const fw::AssetTable& embedded_asset_table() { return table; }\n\n"
           "}  // namespace zelv\n";
    return out;
}

}  // namespace asset_pack
