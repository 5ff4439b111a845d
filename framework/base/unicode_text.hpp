#pragma once
// Unicode-aware text helpers on UTF-8 strings. Case mapping always uses the root
// locale: under a Turkish user locale "I" would otherwise lower to a dotless "ı".

#include <string>
#include <string_view>
#include <vector>

namespace fw {

// The text without leading and trailing characters of the Unicode White_Space
// property. Bytes that are not valid UTF-8 count as content, never as space.
std::string_view trim_white_space(std::string_view text);

// The pieces between runs of White_Space characters, none of them empty.
std::vector<std::string_view> split_white_space(std::string_view text);

// Whether the text is empty or White_Space only.
bool is_blank(std::string_view text);

// Full case mapping (one character may become several) in the root locale.
std::string to_lower_root(std::string_view text);
std::string to_upper_root(std::string_view text);

}  // namespace fw
