#pragma once
// UTF-8 text from arbitrary bytes.

#include <string>
#include <string_view>

namespace fw {

// The bytes read as UTF-8 the way the Encoding Standard's "UTF-8 decode without BOM"
// reads them: a leading byte order mark is kept, and every ill-formed sequence
// (its maximal subpart) becomes one U+FFFD. The result is UTF-8 again.
std::string utf8_decode_lossy(std::string_view bytes);

}  // namespace fw
