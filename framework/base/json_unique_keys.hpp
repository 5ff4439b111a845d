#pragma once
// Parsing a JSON text whose objects may not name a key twice. nlohmann's DOM parser
// keeps one of two equal keys without a word, so this reads through its SAX interface.

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/base/result.hpp"

namespace fw::json_read {

// The message for a key given twice, for example "duplicate field `token_type`".
std::string duplicate_field(std::string_view key);

// The whole text as one JSON value (white space around it allowed). A key of
// `watched` that the outermost object holds twice fails with duplicate_field; other
// keys follow the DOM parser's rule. Syntax errors give the parser's description.
Result<nlohmann::json> parse_refusing_duplicates(std::string_view text, std::span<const std::string_view> watched);

// The same for every key of every object in the value, however deep.
Result<nlohmann::json> parse_refusing_any_duplicate(std::string_view text);

}  // namespace fw::json_read
