#pragma once
// Percent-encoding and -decoding of bytes, with the URL Standard's encode sets.

#include <string>
#include <string_view>

namespace fw {

// Every set holds the C0 controls and all bytes above 0x7E, so UTF-8 text is encoded
// byte by byte, plus the printable characters that the URL Standard adds to it.
enum class PercentEncodeSet {
    c0_control,
    fragment,
    query,
    special_query,
    path,
    userinfo,
    form_urlencoded,
    // Everything but RFC 3986's unreserved characters (letters, digits, "-._~").
    all_but_unreserved,
};

// 0 to 15, or -1 when `c` is not a hex digit.
int hex_digit_value(char c);

// Appends the bytes to `out`, those in the set as "%XX" with upper-case hex digits.
void append_percent_encoded(std::string& out, std::string_view bytes, PercentEncodeSet set);

// Every "%" followed by two hex digits becomes that byte; anything else is kept.
std::string percent_decode(std::string_view text);

}  // namespace fw
