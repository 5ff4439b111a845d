/*
 * Chooses a media type for a served asset. A case-insensitive match of the last path segment's
 * extension against a fixed table wins; only when nothing matches is the start of the content
 * sniffed for HTML or SVG markup, with application/octet-stream as the fallback.
 */
#include "framework/assets/media_type.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "framework/base/ascii.hpp"

namespace fw {
namespace {

constexpr std::string_view html_type = "text/html";
constexpr std::string_view svg_type = "image/svg+xml";
constexpr std::string_view unknown_type = "application/octet-stream";

// Matching ignores ASCII case, so "PNG" and "Png" both hit the "png" entry.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> types_by_extension{{
    {"html", html_type},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"svg", svg_type},
    {"png", "image/png"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"json", "application/json"},
    {"wasm", "application/wasm"},
    {"txt", "text/plain"},
}};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

// The extension of the last path segment, without its dot; empty when it has none.
std::string_view extension_of(std::string_view path) {
    // With no slash, npos + 1 wraps to 0 and the whole path is the name; "/a.b/c" yields ""
    // because its dot lies in a folder name.
    const std::string_view name = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::string_view sniff(std::span<const std::uint8_t> content) {
    // Only the start matters; a byte-order mark and white space may precede the markup.
    std::string_view text(reinterpret_cast<const char*>(content.data()), std::min<std::size_t>(content.size(), 1024));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Text made only of blanks gives npos, and the min clamps the removal to the whole view.
    text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n\f"), text.size()));
    if (starts_with_ignoring_case(text, "<!doctype html") || starts_with_ignoring_case(text, "<html"))
        return html_type;
    if (starts_with_ignoring_case(text, "<svg"))
        return svg_type;
    // An XML prolog counts as SVG only when "<svg" appears within the first 1024 bytes, and this
    // check, unlike those above, is case-sensitive.
    if (text.starts_with("<?xml") && text.find("<svg") != std::string_view::npos)
        return svg_type;
    return unknown_type;
}

}  // namespace

std::string_view media_type_for(std::string_view path, std::span<const std::uint8_t> content) {
    const std::string_view extension = extension_of(path);
    for (const auto& [known, type] : types_by_extension)
        if (ascii_equals_ignoring_case(extension, known))
            return type;
    return sniff(content);
}

}  // namespace fw
