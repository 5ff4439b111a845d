#pragma once
// JSON parsing for configuration files. The DOM parser keeps only the last of two
// equal keys, which would let a repeated permission identifier pass unseen, so
// this parser refuses any object that names a key twice.

#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/base/result.hpp"

namespace acl_gen {

using Json = nlohmann::json;

fw::Result<Json> parse_json_refusing_duplicate_keys(std::string_view text);

}  // namespace acl_gen
