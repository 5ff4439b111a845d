#pragma once

#include <string>
#include <string_view>

namespace fw {

// A JavaScript string literal (in double quotes) whose value is the UTF-8 text given.
// Quotes, backslashes, control characters, U+2028, U+2029 and "</" are escaped, so the
// literal is safe in any script, inline HTML script included.
std::string js_string_literal(std::string_view text);

}  // namespace fw
