#include "framework/base/base64.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace fw {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char padding = '=';
constexpr std::uint8_t not_a_symbol = 0xFF;

constexpr std::string_view invalid_symbol_text = "Invalid symbol {}, offset {}.";
constexpr std::string_view invalid_length_text = "Invalid input length: {}";
constexpr std::string_view invalid_last_symbol_text = "Invalid last symbol {}, offset {}.";
constexpr std::string_view invalid_padding_text = "Invalid padding";

constexpr std::array<std::uint8_t, 256> symbol_values = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(not_a_symbol);
    for (std::size_t index = 0; index < alphabet.size(); ++index)
        values[static_cast<unsigned char>(alphabet[index])] = static_cast<std::uint8_t>(index);
    return values;
}();

std::uint8_t symbol_value(char symbol) { return symbol_values[static_cast<unsigned char>(symbol)]; }

Failure invalid_symbol(std::size_t offset, char symbol) {
    return fail(fmt::format(invalid_symbol_text, static_cast<unsigned char>(symbol), offset));
}

}  // namespace

// The checks run in a fixed order so that each malformed text gets one definite
// description: a stray last byte of a length 4n+1 first, then every complete quad
// before the last (where "=" is simply not a symbol), then the last quad's padding
// and length, and the unused bits of the last symbol at the very end.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    const std::size_t length = text.size();
    const std::size_t remainder = length % 4;
    if (remainder == 1 && text.back() != padding && symbol_value(text.back()) == not_a_symbol)
        return invalid_symbol(length - 1, text.back());

    // The last quad, complete or not, may hold padding and is read apart.
    const std::size_t body_length = remainder != 0 ? length - remainder : (length >= 4 ? length - 4 : 0);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(length / 4 * 3 + 3);
    for (std::size_t offset = 0; offset < body_length; offset += 4) {
        std::uint32_t quad = 0;
        for (std::size_t index = offset; index < offset + 4; ++index) {
            const std::uint8_t value = symbol_value(text[index]);
            if (value == not_a_symbol)
                return invalid_symbol(index, text[index]);
            quad = quad << 6 | value;
        }
        bytes.push_back(static_cast<std::uint8_t>(quad >> 16));
        bytes.push_back(static_cast<std::uint8_t>(quad >> 8));
        bytes.push_back(static_cast<std::uint8_t>(quad));
    }

    std::size_t symbol_count = 0;
    std::size_t padding_count = 0;
    std::size_t first_padding = 0;
    std::uint32_t tail = 0;  // Up to four 6-bit values, from bit 23 down.
    for (std::size_t index = body_length; index < length; ++index) {
        const char symbol = text[index];
        if (symbol == padding) {
            // Padding needs at least two data symbols before it in its quad.
            if (index - body_length < 2)
                return invalid_symbol(index, symbol);
            if (padding_count++ == 0)
                first_padding = index;
            continue;
        }
        if (padding_count > 0)  // Data after padding: the padding is what is out of place.
            return invalid_symbol(first_padding, padding);
        const std::uint8_t value = symbol_value(symbol);
        if (value == not_a_symbol)
            return invalid_symbol(index, symbol);
        tail |= std::uint32_t{value} << (18 - 6 * symbol_count);
        ++symbol_count;
    }
    if (length != 0 && symbol_count < 2)
        return fail(fmt::format(invalid_length_text, body_length + symbol_count));
    if ((symbol_count + padding_count) % 4 != 0)
        return fail(std::string(invalid_padding_text));

    const std::size_t tail_bytes = symbol_count * 6 / 8;
    const std::uint32_t unused_bits = tail & (0xFFFFFFu >> (tail_bytes * 8));
    if (unused_bits != 0) {
        const std::size_t last = body_length + symbol_count - 1;
        return fail(fmt::format(invalid_last_symbol_text, static_cast<unsigned char>(text[last]), last));
    }
    for (std::size_t index = 0; index < tail_bytes; ++index)
        bytes.push_back(static_cast<std::uint8_t>(tail >> (16 - 8 * index)));
    return bytes;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t offset = 0; offset < bytes.size(); offset += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - offset);
        std::uint32_t group = 0;
        for (std::size_t index = 0; index < 3; ++index)
            group = group << 8 | (index < count ? bytes[offset + index] : 0);
        for (std::size_t index = 0; index < 4; ++index)
            text.push_back(index <= count ? alphabet[group >> (18 - 6 * index) & 0x3F] : padding);
    }
    return text;
}

}  // namespace fw
