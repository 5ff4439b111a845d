#pragma once
// Label patterns of the permission table: "*" matches any run of characters,
// "?" exactly one, every other character itself.

#include <string_view>

namespace fw {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace fw
