// Turns config/product.json and the window icon into C++ constants.
// Usage: context_gen PRODUCT_JSON CONFIG_DIR OUTPUT_CPP

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "framework/base/result.hpp"
#include "tools/common/generator_main.hpp"

namespace {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t icon_size = 16;

fw::Result<std::string> read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return fw::fail(fmt::format("cannot read {}", path));
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::uint32_t le32(const std::string& data, std::size_t at) {
    return std::uint32_t(std::uint8_t(data[at])) | std::uint32_t(std::uint8_t(data[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(data[at + 2])) << 16 | std::uint32_t(std::uint8_t(data[at + 3])) << 24;
}

std::uint16_t le16(const std::string& data, std::size_t at) {
    return std::uint16_t(std::uint8_t(data[at]) | std::uint8_t(data[at + 1]) << 8);
}

// The 16 x 16 image of an ICO file as RGBA rows from the top. Only 32-bit BMP
// entries are taken: that is what icon tools write for the small sizes.
fw::Result<Bytes> ico_rgba_16(const std::string& ico) {
    if (ico.size() < 6 || le16(ico, 0) != 0 || le16(ico, 2) != 1)
        return fw::fail("not an ICO file");
    auto count = le16(ico, 4);
    for (std::size_t i = 0; i < count; ++i) {
        auto entry = 6 + 16 * i;
        if (entry + 16 > ico.size())
            return fw::fail("truncated ICO directory");
        if (std::uint8_t(ico[entry]) != icon_size || std::uint8_t(ico[entry + 1]) != icon_size)
            continue;
        auto size = le32(ico, entry + 8);
        auto offset = le32(ico, entry + 12);
        if (std::size_t(offset) + size > ico.size() || size < 40)
            return fw::fail("ICO entry out of bounds");
        auto header = le32(ico, offset);
        auto width = le32(ico, offset + 4);
        auto height = le32(ico, offset + 8);
        auto bits = le16(ico, offset + 14);
        if (header != 40 || width != icon_size || height != 2 * icon_size || bits != 32)
            return fw::fail("the 16 x 16 icon is not a 32-bit bitmap");
        auto pixels = offset + header;
        if (pixels + icon_size * icon_size * 4 > ico.size())
            return fw::fail("truncated 16 x 16 bitmap");
        Bytes rgba(icon_size * icon_size * 4);
        for (std::uint32_t row = 0; row < icon_size; ++row) {
            auto source = pixels + (icon_size - 1 - row) * icon_size * 4;  // Bitmaps are stored bottom-up.
            for (std::uint32_t column = 0; column < icon_size; ++column) {
                auto from = source + column * 4;
                auto to = (row * icon_size + column) * 4;
                rgba[to + 0] = std::uint8_t(ico[from + 2]);
                rgba[to + 1] = std::uint8_t(ico[from + 1]);
                rgba[to + 2] = std::uint8_t(ico[from + 0]);
                rgba[to + 3] = std::uint8_t(ico[from + 3]);
            }
        }
        return rgba;
    }
    return fw::fail("the ICO file has no 16 x 16 image");
}

std::string literal(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out += fmt::format("\\{}", char(c));
        else if (c >= 0x20 && c < 0x7f && c != '?')
            out += char(c);
        else
            out += fmt::format("\\{:03o}", c);
    }
    return out + "\"";
}

fw::Result<std::string> text_at(const Json& config, const Json::json_pointer& pointer) {
    if (!config.contains(pointer) || !config[pointer].is_string())
        return fw::fail(fmt::format("product.json: {} must be a string", pointer.to_string()));
    return config[pointer].get<std::string>();
}

fw::Result<std::string> generate(const std::string& config_path, const std::string& config_dir) {
    auto config = Json::parse(FW_TRY(read_file(config_path)), nullptr, false);
    if (config.is_discarded() || !config.is_object())
        return fw::fail("product.json is not a JSON object");
    auto icon = FW_TRY(ico_rgba_16(FW_TRY(read_file(config_dir + "/" + FW_TRY(text_at(config, Json::json_pointer("/bundle/windowIcon")))))));

    std::ostringstream out;
    out << "// Generated from config/product.json by tools/context_gen. Do not edit.\n"
        << "#include \"src/context/product_settings.hpp\"\n\nnamespace zelv::generated {\n\n";
    const std::pair<const char*, const char*> texts[] = {
        {"product_name", "/productName"},       {"version", "/version"},
        {"identifier", "/identifier"},          {"package_name", "/package/name"},
        {"package_authors", "/package/authors"}, {"package_description", "/package/description"},
        {"dev_url", "/build/devUrl"},          {"local_scheme", "/app/localScheme"},
    };
    for (const auto& [name, pointer] : texts)
        out << "const std::string_view " << name << " = " << literal(FW_TRY(text_at(config, Json::json_pointer(pointer))))
            << ";\n";
    out << "const std::string_view plugin_settings_json = " << literal(config.value("plugins", Json::object()).dump())
        << ";\n\nnamespace {\nconst WindowSettings window_list[] = {\n";
    const auto& windows = config["app"]["windows"];
    if (!windows.is_array() || windows.empty())
        return fw::fail("product.json: /app/windows must list at least one window");
    for (const auto& window : windows) {
        if (!window.is_object() || !window.value("label", Json()).is_string() || !window.value("url", Json()).is_string())
            return fw::fail("product.json: every window needs a label and a url");
        out << fmt::format("    {{{}, {}, {}, {}, {}, {}}},\n", literal(window["label"].get<std::string>()),
                           literal(window["url"].get<std::string>()), literal(window.value("title", std::string())),
                           window.value("width", 800u), window.value("height", 600u),
                           window.value("maximized", false) ? "true" : "false");
    }
    out << "};\nconst std::uint8_t icon_pixels[] = {";
    for (std::size_t i = 0; i < icon.size(); ++i)
        out << (i % 16 == 0 ? "\n    " : " ") << unsigned(icon[i]) << ",";
    out << "\n};\n}  // namespace\n\n"
        << "const std::span<const WindowSettings> windows = window_list;\n"
        << "const std::uint32_t window_icon_size = " << icon_size << ";\n"
        << "const std::span<const std::uint8_t> window_icon_rgba = icon_pixels;\n\n}  // namespace zelv::generated\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    return tools::generator_main(argc, argv, "PRODUCT_JSON CONFIG_DIR OUTPUT_CPP", 2,
                                 [](const auto& inputs) { return generate(inputs[0], inputs[1]); });
}
