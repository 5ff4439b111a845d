#pragma once
// ASCII-only case folding, for texts that protocols define in ASCII (schemes, header
// names, media types, hexadecimal UUIDs, mode names). Only A to Z change, whatever the
// user's locale: a Turkish dotted capital I never turns into an "i".

#include <algorithm>
#include <string>
#include <string_view>

namespace fw {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        c = ascii_lower(c);
    return lowered;
}

constexpr bool ascii_equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace fw
