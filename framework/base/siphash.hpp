#pragma once
// SipHash-1-3 with its 128-bit output: one compression round per message word and
// three finalisation rounds. The asset table's perfect hash is built on it.

#include <cstdint>
#include <span>

namespace fw {

struct SipHash128 {
    std::uint64_t h1 = 0;  // The first 64-bit half of the output.
    std::uint64_t h2 = 0;  // The second half.
};

// Hashes the bytes under the key whose first eight bytes, read little-endian, are
// k0 and whose last eight are k1.
SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> bytes);

}  // namespace fw
