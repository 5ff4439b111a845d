#include "framework/base/siphash.hpp"

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace fw {
namespace {

struct KnownAnswer {
    std::uint64_t k0;
    std::uint64_t k1;
    std::vector<std::uint8_t> message;
    SipHash128 expected;
};

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> counting(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// The answers come from a separate implementation written in Python from the
// algorithm's description. The lengths cover the empty message, a whole word, a
// word and a tail, and tails of three and two bytes.
TEST(SipHash13, MatchesKnownAnswers) {
    constexpr std::uint64_t table_key = 0xe207de9eb6020399ULL;
    const KnownAnswer cases[] = {
        {0, table_key, {}, {0x10fd2c74887d5117ULL, 0x5f63b105609ddb8dULL}},
        {0, table_key, bytes_of("/index.html"), {0x67e90f015ba0187fULL, 0x8e34b778be836062ULL}},
        {0, table_key, counting(8), {0x9d8ffc21e2b7e9e1ULL, 0xc88bd3f4ec232f5bULL}},
        {0, table_key, counting(15), {0x669e065787efc150ULL, 0x913c9beec25e6b4fULL}},
        {0, table_key, bytes_of("/fonts/DejaVuSans-Bold.ttf"), {0xc4728fb9bc93895fULL, 0xe977184cfd432a53ULL}},
        {0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL, counting(15), {0x6c52bdb205557ec1ULL, 0x09017e1eeccd2129ULL}},
    };
    for (const KnownAnswer& c : cases) {
        const SipHash128 hash = siphash13_128(c.k0, c.k1, c.message);
        EXPECT_EQ(hash.h1, c.expected.h1) << "length " << c.message.size();
        EXPECT_EQ(hash.h2, c.expected.h2) << "length " << c.message.size();
    }
}

}  // namespace
}  // namespace fw
