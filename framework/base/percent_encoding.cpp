/*
 * Encodes bytes as "%XX" according to a chosen URL encode set and decodes "%XX" escapes back into
 * bytes. Every set always encodes the bytes below 0x20 and from 0x7F upward; each set then adds
 * its own printable ASCII characters from a fixed list.
 */
#include "framework/base/percent_encoding.hpp"

namespace fw {

namespace {

// The printable ASCII characters that each set adds to the C0 control set.
std::string_view added_characters(PercentEncodeSet set) {
    switch (set) {
    case PercentEncodeSet::c0_control:
        return "";
    case PercentEncodeSet::fragment:
        return " \"<>`";
    case PercentEncodeSet::query:
        return " \"#<>";
    case PercentEncodeSet::special_query:
        return " \"#<>'";
    case PercentEncodeSet::path:
        // As Node 20 has it; later editions of the URL Standard add "^".
        return " \"#<>?`{}";
    case PercentEncodeSet::userinfo:
        return " \"#<>?`{}/:;=@[\\]^|";
    case PercentEncodeSet::form_urlencoded:
        return " \"#<>?`{}/:;=@[\\]^|$%&+,!'()~";
    case PercentEncodeSet::all_but_unreserved:
        return " !\"#$%&'()*+,/:;<=>?@[\\]^`{|}";
    }
    // Reached only by a value outside the enumerators, which then encodes just the bytes outside
    // the printable range.
    return "";
}

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set) {
    // A space is 0x20 and is not caught here, so a set encodes it only if its list includes it;
    // c0_control keeps spaces as they are.
    if (byte < 0x20 || byte > 0x7E)
        return true;
    return added_characters(set).find(static_cast<char>(byte)) != std::string_view::npos;
}

}  // namespace

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void append_percent_encoded(std::string& out, std::string_view bytes, PercentEncodeSet set) {
    static constexpr char hex_digits[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!in_percent_encode_set(byte, set)) {
            out += c;
            continue;
        }
        // "é" in UTF-8, the bytes 0xC3 0xA9, becomes "%C3%A9"; a space in the query set becomes
        // "%20".
        out += '%';
        out += hex_digits[byte >> 4];
        out += hex_digits[byte & 0x0F];
    }
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        // Both digits must exist and be hex: "%41" gives "A", while "%4" and "%zz" are kept as
        // written, and "+" is never turned into a space.
        const bool escape = text[index] == '%' && index + 2 < text.size() &&
                            hex_digit_value(text[index + 1]) >= 0 && hex_digit_value(text[index + 2]) >= 0;
        if (!escape) {
            bytes += text[index];
            continue;
        }
        bytes += static_cast<char>(hex_digit_value(text[index + 1]) * 16 + hex_digit_value(text[index + 2]));
        // Together with the loop's own step, this skips both digits, so a decoded "%" is not read
        // again: "%2541" gives "%41".
        index += 2;
    }
    return bytes;
}

}  // namespace fw
