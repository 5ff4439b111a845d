#pragma once
// An asset table built in memory: the files compressed, hashed and placed by the
// perfect hash. The generator writes it out as constant data; tests and benchmarks
// look assets up in it directly.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/assets/asset_table.hpp"
#include "framework/base/result.hpp"
#include "tools/asset_pack/asset_folder.hpp"

namespace asset_pack {

struct PackedAsset {
    std::string path;
    std::vector<std::uint8_t> brotli;
    std::uint64_t decoded_size = 0;
};

class PackedTable {
public:
    PackedTable(std::uint64_t key, std::vector<fw::DisplacementPair> pairs, std::vector<PackedAsset> assets,
                std::vector<std::string> script_hashes);
    // The view points into this object's own buffers, so it moves but never copies.
    PackedTable(PackedTable&&) = default;
    PackedTable& operator=(PackedTable&&) = default;
    PackedTable(const PackedTable&) = delete;
    PackedTable& operator=(const PackedTable&) = delete;

    std::uint64_t key() const { return m_key; }
    const std::vector<fw::DisplacementPair>& pairs() const { return m_pairs; }
    const std::vector<PackedAsset>& assets() const { return m_assets; }  // In index order.
    const std::vector<std::string>& script_hashes() const { return m_script_hashes; }

    // Valid as long as this object lives.
    const fw::AssetTable& view() const { return m_view; }

private:
    std::uint64_t m_key;
    std::vector<fw::DisplacementPair> m_pairs;
    std::vector<PackedAsset> m_assets;
    std::vector<std::string> m_script_hashes;
    std::vector<fw::AssetEntry> m_entries;
    std::vector<std::string_view> m_script_hash_views;
    fw::AssetTable m_view;
};

// Compresses every file with Brotli at its best quality, hashes the scripts (*.js,
// *.mjs) in the order of their paths compared without regard to case, and orders
// the entries by the perfect hash.
fw::Result<PackedTable> pack_assets(std::vector<SourceFile> files);

}  // namespace asset_pack
