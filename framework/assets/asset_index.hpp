#pragma once
// The compress-hash-displace index of the asset table. A path's SipHash picks its
// displacement pair (g) and, displaced by that pair, its entry (f1, f2). The table
// generator searches the pairs with the same functions that the lookup uses.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/assets/asset_table.hpp"

namespace fw {

struct AssetHashes {
    std::uint32_t g = 0;   // Upper half of h1: chooses the displacement pair.
    std::uint32_t f1 = 0;  // Lower half of h1.
    std::uint32_t f2 = 0;  // Lower half of h2.
};

// SipHash-1-3-128 of the path's bytes under the keys 0 and `key`.
AssetHashes asset_hashes(std::string_view path, std::uint64_t key);

// (d2 + f1 * d1 + f2) mod 2^32, then mod `entry_count`; `entry_count` is not 0.
std::size_t displaced_index(const AssetHashes& hashes, DisplacementPair pair, std::size_t entry_count);

// The entry that `path` lands on, or none when the table has no entries or pairs.
std::optional<std::size_t> asset_index(const AssetTable& table, std::string_view path);

}  // namespace fw
