#pragma once
// Label patterns of the permission table: "*" matches any run of bytes,
// "?" exactly one, every other byte itself. Labels are ASCII in practice.

#include <string_view>

namespace fw {

bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace fw
