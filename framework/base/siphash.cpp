#include "framework/base/siphash.hpp"

#include <bit>

namespace fw {
namespace {

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void compress(std::uint64_t word) {
        v3 ^= word;
        round();
        v0 ^= word;
    }

    std::uint64_t finish_half() {
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

// Reads up to eight bytes as a little-endian word, whatever the host's byte order.
std::uint64_t read_le(std::span<const std::uint8_t> bytes) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        word |= std::uint64_t{bytes[i]} << (8 * i);
    return word;
}

}  // namespace

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes) {
    SipState s{
        k0 ^ 0x736f6d6570736575ULL,
        k1 ^ 0x646f72616e646f6dULL,
        k0 ^ 0x6c7967656e657261ULL,
        k1 ^ 0x7465646279746573ULL,
    };
    // The 128-bit form differs from the 64-bit one in these three constants.
    s.v1 ^= 0xee;

    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t offset = 0; offset < whole; offset += 8)
        s.compress(read_le(bytes.subspan(offset, 8)));
    // The last word carries the leftover bytes and, in its top byte, the length mod 256.
    s.compress(read_le(bytes.subspan(whole)) | (std::uint64_t{bytes.size() & 0xff} << 56));

    s.v2 ^= 0xee;
    SipHash128 out;
    out.h1 = s.finish_half();
    s.v1 ^= 0xdd;
    out.h2 = s.finish_half();
    return out;
}

}  // namespace fw
