#pragma once
// The embedded asset table: every file of the page, Brotli-compressed, behind a
// minimal perfect hash over the paths. The table only views its data, so the
// constant data of a generated source and a table built in memory both fill it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct AssetEntry {
    std::string_view path;  // Leading "/", "/" between folders.
    std::span<const std::uint8_t> brotli;  // One Brotli stream of the file's bytes.
    std::uint64_t decoded_size = 0;  // Lets a lookup allocate once and decode in place.
};

struct DisplacementPair {
    std::uint32_t d1 = 0;
    std::uint32_t d2 = 0;
};

// The hashes of the inline scripts of one HTML page.
struct PageScriptHashes {
    std::string_view page;
    std::span<const std::string_view> hashes;
};

struct AssetTable {
    std::uint64_t key = 0;  // The second SipHash key word; the first is 0.
    std::span<const DisplacementPair> displacements;
    std::span<const AssetEntry> entries;  // In the order of the index.
    std::span<const std::string_view> script_hashes;  // "'sha256-…'", scripts by path, case ignored.
    std::span<const PageScriptHashes> page_hashes;
};

// The uncompressed bytes of the asset at `path`, decoded anew on every call. A path
// the table lacks, or data that does not decode to its recorded size, is missing.
std::optional<std::vector<std::uint8_t>> find_asset(const AssetTable& table, std::string_view path);

// The script hashes of the table, then those of the page's own inline scripts.
std::vector<std::string> script_hashes(const AssetTable& table, std::string_view html_path);

}  // namespace fw
