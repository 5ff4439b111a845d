/*
 * Searches for a compress-hash-displace index: build_perfect_hash rejects repeated paths, then
 * tries keys from a fixed-seeded generator until displace_under_key places every path. That
 * function hashes each path once under the key, groups paths into buckets, and gives each bucket,
 * fullest first, the first displacement pair whose entries are all free, recording each path's
 * entry by input position.
 */
#include "tools/asset_pack/perfect_hash.hpp"

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <set>

#include "framework/assets/asset_index.hpp"

namespace asset_pack {
namespace {

constexpr std::size_t paths_per_bucket = 5;
constexpr std::uint64_t key_seed = 0x7a656c7661737365ULL;
constexpr int key_attempts = 1000;

// Displaces the buckets, fullest first, onto the free entries under one key; none
// when some bucket fits nowhere.
std::optional<PerfectHash> displace_under_key(std::span<const std::string> paths, std::uint64_t key) {
    const std::size_t n = paths.size();
    // Rounds up: 12 paths give 3 buckets, one path gives 1, none gives 0 and an empty result.
    const std::size_t bucket_count = (n + paths_per_bucket - 1) / paths_per_bucket;
    std::vector<fw::AssetHashes> hashes;
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) {
        hashes.push_back(fw::asset_hashes(paths[i], key));
        buckets[hashes.back().g % bucket_count].push_back(i);
    }
    std::vector<std::size_t> order(bucket_count);
    std::iota(order.begin(), order.end(), 0);
    // Stable, so equal-sized buckets stay in index order and the search repeats exactly.
    std::ranges::stable_sort(order, std::greater{}, [&](std::size_t b) { return buckets[b].size(); });

    PerfectHash result{key, std::vector<fw::DisplacementPair>(bucket_count), std::vector<std::size_t>(n)};
    std::vector<bool> taken(n, false);
    // Stamps mark the entries claimed by the bucket under trial, so a trial needs no clearing.
    std::vector<std::uint64_t> stamp(n, 0);
    std::uint64_t trial = 0;
    std::vector<std::size_t> slots;
    for (const std::size_t b : order) {
        const std::vector<std::size_t>& members = buckets[b];
        if (members.empty())
            break;  // Sorted by size: the rest are empty too.
        bool placed = false;
        // Up to n × n pairs are tried for each bucket, in order.
        for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
            for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
                ++trial;
                slots.clear();
                for (const std::size_t i : members) {
                    const std::size_t slot = fw::displaced_index(hashes[i], {d1, d2}, n);
                    // Rejects a pair that hits an entry taken by an earlier bucket or by another
                    // member of this bucket.
                    if (taken[slot] || stamp[slot] == trial)
                        break;
                    stamp[slot] = trial;
                    slots.push_back(slot);
                }
                if (slots.size() != members.size())
                    continue;
                placed = true;
                result.pairs[b] = {d1, d2};
                for (std::size_t m = 0; m < members.size(); ++m) {
                    taken[slots[m]] = true;
                    result.slots[members[m]] = slots[m];
                }
            }
        }
        if (!placed)
            return std::nullopt;
    }
    return result;
}

}  // namespace

fw::Result<PerfectHash> build_perfect_hash(std::span<const std::string> paths) {
    std::set<std::string_view> seen;
    for (const std::string& path : paths)
        if (!seen.insert(path).second)
            return fw::fail("asset path given twice: " + path);
    // Up to 1000 keys are drawn in turn; the fixed seed makes the sequence the same on every run.
    std::mt19937_64 keys(key_seed);
    for (int attempt = 0; attempt < key_attempts; ++attempt)
        if (std::optional<PerfectHash> found = displace_under_key(paths, keys()))
            return std::move(*found);
    return fw::fail("no perfect hash found for " + std::to_string(paths.size()) + " asset paths");
}

}  // namespace asset_pack
