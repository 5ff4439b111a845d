#pragma once
// Reading the authorisation code from the request line of the browser's redirect.

#include <optional>
#include <string>
#include <string_view>

namespace zelv {

// Character by character: "+" is a blank; "%" with the next two characters (a
// missing one counts as "0") becomes the character U+0000..U+00FF that they read as
// a hexadecimal number (a leading "+" counts as a sign), else all three stay as they
// are; every other character stays. UTF-8 in and out.
std::string decode_query_value(std::string_view value);

// The request target is the second field of the line; its query runs from the first
// "?" to the next "?" or the end. The code is the decoded rest of the first piece that
// begins with "code=", taken only when the first piece that begins with "state="
// decodes to `expected_state`.
std::optional<std::string> code_from_request_line(std::string_view request_line, std::string_view expected_state);

}  // namespace zelv
