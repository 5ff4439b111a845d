/*
 * Turns sixteen bytes into a version-4 UUID written as 32 lower-case hex digits. It sets the
 * version and variant bits before formatting, and takes the bytes from the random source when
 * asked for a fresh one.
 */
#include "src/platform/random_uuid.hpp"

#include <string_view>

#include "framework/os/random_token.hpp"

namespace zelv::platform {

namespace {

constexpr std::size_t version_byte = 6;  // Its high nibble is the version.
constexpr std::size_t variant_byte = 8;  // Its two high bits are the variant.

}  // namespace

std::string uuid_v4_simple(std::array<std::uint8_t, 16> bytes) {
    // Example: 0xD7 becomes 0x47; the low nibble 7 stays and the high nibble becomes 4.
    bytes[version_byte] = static_cast<std::uint8_t>((bytes[version_byte] & 0x0F) | 0x40);
    // Example: 0xD7 becomes 0x97; the low six bits stay and the top two become 10.
    bytes[variant_byte] = static_cast<std::uint8_t>((bytes[variant_byte] & 0x3F) | 0x80);
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        // The high nibble comes first, so byte 0x4a gives "4a".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0F]);
    }
    return text;
}

fw::Result<std::string> random_uuid_simple() {
    std::array<std::uint8_t, 16> bytes{};
    // A failure of the random source returns before any text is made.
    FW_TRY(fw::random_bytes(bytes));
    return uuid_v4_simple(bytes);
}

}  // namespace zelv::platform
