/*
 * Finds where a path lands in the asset table's minimal perfect hash. asset_hashes splits a
 * SipHash-1-3-128 digest into g, f1 and f2; g picks a displacement pair, and displaced_index mixes
 * f1 and f2 with that pair into an entry slot.
 */
#include "framework/assets/asset_index.hpp"

#include "framework/base/siphash.hpp"

namespace fw {

AssetHashes asset_hashes(std::string_view path, std::uint64_t key) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
    const SipHash128 hash = siphash13_128(0, key, bytes);
    return {static_cast<std::uint32_t>(hash.h1 >> 32), static_cast<std::uint32_t>(hash.h1),
            static_cast<std::uint32_t>(hash.h2)};
}

std::size_t displaced_index(const AssetHashes& hashes, DisplacementPair pair, std::size_t entry_count) {
    // Unsigned 32-bit arithmetic wraps, which is the mod 2^32 of the scheme.
    const std::uint32_t mixed = pair.d2 + hashes.f1 * pair.d1 + hashes.f2;
    return mixed % entry_count;
}

std::optional<std::size_t> asset_index(const AssetTable& table, std::string_view path) {
    // These checks keep both modulo steps clear of a division by zero.
    if (table.entries.empty() || table.displacements.empty())
        return std::nullopt;
    const AssetHashes hashes = asset_hashes(path, table.key);
    const DisplacementPair pair = table.displacements[hashes.g % table.displacements.size()];
    // Every path lands on some entry, so callers still have to compare that entry's path.
    return displaced_index(hashes, pair, table.entries.size());
}

}  // namespace fw
