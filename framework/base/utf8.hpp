#pragma once
// UTF-8 text from arbitrary bytes.

#include <string>
#include <string_view>

namespace fw {

// The bytes read as UTF-8 the way the Encoding Standard's "UTF-8 decode without BOM"
// reads them: a leading byte order mark is kept, and every ill-formed sequence
// (its maximal subpart) becomes one U+FFFD. The result is UTF-8 again.
std::string utf8_decode_lossy(std::string_view bytes);

// Whether the bytes are well-formed UTF-8 throughout.
bool is_utf8(std::string_view bytes);

// How a reader describes bytes that are not, where a failure names them.
inline constexpr std::string_view not_utf8_text = "stream did not contain valid UTF-8";

}  // namespace fw
