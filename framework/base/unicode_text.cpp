/*
 * Splits, trims and changes the case of UTF-8 text using ICU's White_Space property and its
 * root-locale case mapping. The text is walked one code point at a time with U8_NEXT and U8_PREV.
 * The returned views point into the caller's text and stay valid only as long as that text does.
 */
#include "framework/base/unicode_text.hpp"

#include <cstdint>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace fw {

namespace {

constexpr const char* root_locale = "";  // ICU reads "" as root; a null pointer would mean the user's locale.

// U8_NEXT and U8_PREV give a negative value for an ill-formed sequence, which this test counts as
// not white space.
bool is_white_space(UChar32 character) {
    return character >= 0 && u_hasBinaryProperty(character, UCHAR_WHITE_SPACE);
}

// ICU indexes texts with 32-bit integers; the texts given here (names, ports,
// identifiers) are far shorter.
std::int32_t icu_length(std::string_view text) { return static_cast<std::int32_t>(text.size()); }

// mapper takes ICU's utf8 case-map arguments: locale, options (0 here), input, sink, no edits, and
// status.
template <class Mapper>
std::string map_case(std::string_view text, Mapper mapper) {
    std::string mapped;
    mapped.reserve(text.size());
    // The sink appends the mapped bytes to `mapped`.
    icu::StringByteSink<std::string> sink(&mapped);
    UErrorCode status = U_ZERO_ERROR;
    mapper(root_locale, 0, icu::StringPiece(text.data(), icu_length(text)), sink, nullptr, status);
    // Mapping into a growing string fails only when memory runs out; the text is
    // then given back unmapped rather than cut short.
    return U_SUCCESS(status) ? mapped : std::string(text);
}

}  // namespace

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    const char* bytes = text.data();
    const std::int32_t length = icu_length(text);
    // -1 means the scan is between pieces.
    std::int32_t piece_start = -1;
    for (std::int32_t at = 0; at < length;) {
        std::int32_t next = at;
        UChar32 character;
        // next moves past one code point, or past the ill-formed bytes.
        U8_NEXT(bytes, next, length, character);
        if (is_white_space(character)) {
            if (piece_start >= 0)
                pieces.push_back(text.substr(static_cast<std::size_t>(piece_start), static_cast<std::size_t>(at - piece_start)));
            piece_start = -1;
        } else if (piece_start < 0) {
            piece_start = at;
        }
        at = next;
    }
    // A piece that runs to the end of the text has no white space after it to close it.
    if (piece_start >= 0)
        pieces.push_back(text.substr(static_cast<std::size_t>(piece_start)));
    return pieces;
}

std::string_view trim_white_space(std::string_view text) {
    const char* bytes = text.data();
    const std::int32_t length = icu_length(text);
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 character;
        U8_NEXT(bytes, next, length, character);
        if (!is_white_space(character))
            break;
        start = next;
    }
    std::int32_t end = length;
    // Keeping end above start means the backward scan stops at the first non-white character found
    // by the forward scan.
    while (end > start) {
        std::int32_t previous = end;
        UChar32 character;
        U8_PREV(bytes, start, previous, character);
        if (!is_white_space(character))
            break;
        end = previous;
    }
    // An all-blank text leaves start and end both at its length, so the result is an empty view at
    // the end.
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// An empty text is blank.
bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// With the root locale, no language's special rules apply, so the result does not depend on the
// user's settings.
std::string to_lower_root(std::string_view text) {
    return map_case(text, [](auto&&... arguments) { icu::CaseMap::utf8ToLower(arguments...); });
}

std::string to_upper_root(std::string_view text) {
    return map_case(text, [](auto&&... arguments) { icu::CaseMap::utf8ToUpper(arguments...); });
}

}  // namespace fw
