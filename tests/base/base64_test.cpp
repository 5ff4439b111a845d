#include "framework/base/base64.hpp"

#include <random>

#include <gtest/gtest.h>

namespace fw {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

struct DecodedCase {
    std::string_view text;
    Bytes bytes;
};

TEST(Base64, DecodesCanonicalTexts) {
    const DecodedCase cases[] = {
        {"", {}},
        {"AA==", {0x00}},
        {"AAA=", {0x00, 0x00}},
        {"AAAA", {0x00, 0x00, 0x00}},
        {"Zg==", bytes_of("f")},
        {"Zm8=", bytes_of("fo")},
        {"Zm9vYmFy", bytes_of("foobar")},
        {"Zm9vYmE=", bytes_of("fooba")},
        {"+/8=", {0xFB, 0xFF}},
        {"/w==", {0xFF}},
    };
    for (const auto& c : cases) {
        auto decoded = decode_base64(c.text);
        ASSERT_TRUE(decoded.has_value()) << c.text << ": " << decoded.error();
        EXPECT_EQ(*decoded, c.bytes) << c.text;
    }
}

struct RefusedCase {
    std::string_view text;
    std::string_view error;
};

TEST(Base64, RefusesNonCanonicalTextsWithOneDescription) {
    const RefusedCase cases[] = {
        // A length of 4n+1 whose last byte is a symbol.
        {"A", "Invalid input length: 1"},
        {"AAAAA", "Invalid input length: 5"},
        // Padding missing or of the wrong amount.
        {"AA", "Invalid padding"},
        {"AAA", "Invalid padding"},
        {"AA=", "Invalid padding"},
        {"AAAAAA", "Invalid padding"},
        // "=" where no padding can stand.
        {"=", "Invalid symbol 61, offset 0."},
        {"====", "Invalid symbol 61, offset 0."},
        {"A===", "Invalid symbol 61, offset 1."},
        {"AA=A", "Invalid symbol 61, offset 2."},
        {"AA==AAAA", "Invalid symbol 61, offset 2."},
        {"AAAA====", "Invalid symbol 61, offset 4."},
        {"AAAA=", "Invalid symbol 61, offset 4."},
        {"AAA==", "Invalid symbol 61, offset 3."},
        // Unused low bits of the last data symbol set.
        {"AB==", "Invalid last symbol 66, offset 1."},
        {"Hx==", "Invalid last symbol 120, offset 1."},
        {"AAB=", "Invalid last symbol 66, offset 2."},
        {"AA/=", "Invalid last symbol 47, offset 2."},
        {"AAAAAB==", "Invalid last symbol 66, offset 5."},
        // Padding is judged before the unused bits.
        {"AB=", "Invalid padding"},
        // Blanks, line breaks, the URL-safe alphabet and other bytes.
        {"AAAA\n", "Invalid symbol 10, offset 4."},
        {"AAAA\r\nAAAA", "Invalid symbol 13, offset 4."},
        {" AAA", "Invalid symbol 32, offset 0."},
        {"AA AA", "Invalid symbol 32, offset 2."},
        {"AA\tA", "Invalid symbol 9, offset 2."},
        {"-_AA", "Invalid symbol 45, offset 0."},
        {"AA_A", "Invalid symbol 95, offset 2."},
        {"\xC3\xA9" "AA", "Invalid symbol 195, offset 0."},
        // A stray byte at the end of a 4n+1 text is named before anything earlier.
        {"!AAA\n", "Invalid symbol 10, offset 4."},
        {"!AAAA", "Invalid symbol 33, offset 0."},
    };
    for (const auto& c : cases) {
        auto decoded = decode_base64(c.text);
        ASSERT_FALSE(decoded.has_value()) << c.text;
        EXPECT_EQ(decoded.error(), c.error) << c.text;
    }
}

TEST(Base64, EncodesWithPadding) {
    EXPECT_EQ(encode_base64(Bytes{}), "");
    EXPECT_EQ(encode_base64(bytes_of("f")), "Zg==");
    EXPECT_EQ(encode_base64(bytes_of("fo")), "Zm8=");
    EXPECT_EQ(encode_base64(bytes_of("foo")), "Zm9v");
    EXPECT_EQ(encode_base64(Bytes{0xFB, 0xFF}), "+/8=");
}

TEST(Base64, RandomBytesOfEveryLengthRoundTrip) {
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t length = 0; length <= 200; ++length) {
        Bytes bytes(length);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(byte(random));
        const std::string text = encode_base64(bytes);
        EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
        auto decoded = decode_base64(text);
        ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error();
        EXPECT_EQ(*decoded, bytes) << text;
    }
}

}  // namespace
}  // namespace fw
