/*
 * Turns arbitrary bytes into well-formed UTF-8 in one pass. A lead byte sets how many continuation
 * bytes must follow and the allowed range of the first one. A complete sequence is copied from its
 * start. A byte outside the allowed range ends the pending sequence with one U+FFFD and is read
 * again as a new lead.
 */
#include "framework/base/utf8.hpp"

namespace fw {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

}  // namespace

std::string utf8_decode_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t sequence_start = 0;
    int bytes_needed = 0;
    int bytes_seen = 0;
    unsigned char lower_boundary = 0x80;
    unsigned char upper_boundary = 0xBF;
    std::size_t index = 0;
    while (index < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        if (bytes_needed == 0) {
            sequence_start = index;
            ++index;
            if (byte <= 0x7F) {
                text += static_cast<char>(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                bytes_needed = 1;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // These bounds keep out overlong forms and the surrogates.
                if (byte == 0xE0)
                    lower_boundary = 0xA0;
                if (byte == 0xED)
                    upper_boundary = 0x9F;
                bytes_needed = 2;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                // And these keep out overlong forms and code points above U+10FFFF.
                if (byte == 0xF0)
                    lower_boundary = 0x90;
                if (byte == 0xF4)
                    upper_boundary = 0x8F;
                bytes_needed = 3;
            } else {
                // C0, C1, F5..FF and stray continuation bytes each become one U+FFFD on their own.
                text += replacement_character;
            }
            continue;
        }
        // Example: E2 82 41 gives U+FFFD then A. 82 is accepted, 41 falls outside 80..BF, so the
        // pending pair becomes one replacement, and index stays on 41 to read it as ASCII.
        if (byte < lower_boundary || byte > upper_boundary) {
            // The broken sequence ends before this byte, which then starts afresh.
            bytes_needed = 0;
            bytes_seen = 0;
            lower_boundary = 0x80;
            upper_boundary = 0xBF;
            text += replacement_character;
            continue;
        }
        // The E0, ED, F0 and F4 limits hold only for the first continuation byte; later ones take
        // the full 80..BF range.
        lower_boundary = 0x80;
        upper_boundary = 0xBF;
        ++index;
        if (++bytes_seen == bytes_needed) {
            text.append(bytes.substr(sequence_start, index - sequence_start));
            bytes_needed = 0;
            bytes_seen = 0;
        }
    }
    // Input that ends inside a sequence gets one final replacement.
    if (bytes_needed != 0)
        text += replacement_character;
    return text;
}

// Valid sequences are copied unchanged, so well-formed input comes back byte for byte.
bool is_utf8(std::string_view bytes) { return utf8_decode_lossy(bytes) == bytes; }

}  // namespace fw
