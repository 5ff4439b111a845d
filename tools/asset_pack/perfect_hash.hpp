#pragma once
// The search for the asset table's compress-hash-displace index.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "framework/assets/asset_table.hpp"
#include "framework/base/result.hpp"

namespace asset_pack {

struct PerfectHash {
    std::uint64_t key = 0;
    std::vector<fw::DisplacementPair> pairs;  // One per bucket of about five paths.
    std::vector<std::size_t> slots;  // The entry each input path lands on, by input position.
};

// Finds a key and displacement pairs under which every path lands on its own entry
// of a table as long as the path list. Keys come from a generator with a fixed
// seed, so the same paths always give the same index.
fw::Result<PerfectHash> build_perfect_hash(std::span<const std::string> paths);

}  // namespace asset_pack
