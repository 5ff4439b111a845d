#include "src/google_auth/query.hpp"

#include <cstdint>
#include <vector>

#include <unicode/utf8.h>

#include "framework/base/percent_encoding.hpp"
#include "framework/base/unicode_text.hpp"

namespace zelv {

namespace {

constexpr std::string_view code_prefix = "code=";
constexpr std::string_view state_prefix = "state=";

int hex_digit(UChar32 character) {
    return character >= 0 && character < 0x80 ? fw::hex_digit_value(static_cast<char>(character)) : -1;
}

// Two characters read as an unsigned hexadecimal number; "+" may stand for the
// sign in front of a single digit.
std::optional<UChar32> hex_byte(UChar32 first, UChar32 second) {
    const int low = hex_digit(second);
    if (low < 0)
        return std::nullopt;
    if (first == '+')
        return low;
    const int high = hex_digit(first);
    if (high < 0)
        return std::nullopt;
    return high * 16 + low;
}

void append_utf8(std::string& text, UChar32 character) {
    char buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, character);
    text.append(buffer, static_cast<std::size_t>(length));
}

std::optional<std::string_view> piece_after(const std::vector<std::string_view>& pieces, std::string_view prefix) {
    for (std::string_view piece : pieces)
        if (piece.starts_with(prefix))
            return piece.substr(prefix.size());
    return std::nullopt;
}

std::vector<std::string_view> split_at(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return pieces;
        start = end + 1;
    }
}

}  // namespace

std::string decode_query_value(std::string_view value) {
    const char* bytes = value.data();
    const auto length = static_cast<std::int32_t>(value.size());
    std::int32_t at = 0;
    // A character missing at the end counts as "0".
    const auto next_character = [&]() -> UChar32 {
        if (at >= length)
            return '0';
        UChar32 character;
        U8_NEXT(bytes, at, length, character);
        return character < 0 ? 0xFFFD : character;  // Not UTF-8: the replacement character.
    };
    std::string decoded;
    while (at < length) {
        const UChar32 character = next_character();
        if (character == '+') {
            decoded += ' ';
        } else if (character == '%') {
            const UChar32 first = next_character();
            const UChar32 second = next_character();
            if (auto byte = hex_byte(first, second)) {
                append_utf8(decoded, *byte);
            } else {
                decoded += '%';
                append_utf8(decoded, first);
                append_utf8(decoded, second);
            }
        } else {
            append_utf8(decoded, character);
        }
    }
    return decoded;
}

std::optional<std::string> code_from_request_line(std::string_view request_line, std::string_view expected_state) {
    const auto fields = fw::split_white_space(request_line);
    if (fields.size() < 2)
        return std::nullopt;
    const std::string_view target = fields[1];
    const auto query_start = target.find('?');
    if (query_start == std::string_view::npos)
        return std::nullopt;
    std::string_view query = target.substr(query_start + 1);
    query = query.substr(0, query.find('?'));
    const auto pieces = split_at(query, '&');
    const auto code = piece_after(pieces, code_prefix);
    const auto state = piece_after(pieces, state_prefix);
    if (!code || !state || decode_query_value(*state) != expected_state)
        return std::nullopt;
    return decode_query_value(*code);
}

}  // namespace zelv
