#include "tools/asset_pack/packed_table.hpp"

#include <algorithm>

#include <brotli/encode.h>

#include "framework/base/ascii.hpp"
#include "framework/assets/media_type.hpp"
#include "tools/asset_pack/perfect_hash.hpp"
#include "tools/asset_pack/script_hash.hpp"

namespace asset_pack {
namespace {

constexpr std::string_view script_media_type = "text/javascript";

fw::Result<std::vector<std::uint8_t>> compress(const SourceFile& file) {
    // The bound is 0 for an input too large to bound; an empty input still needs a byte or two.
    const std::size_t bound = BrotliEncoderMaxCompressedSize(file.bytes.size());
    if (bound == 0 && !file.bytes.empty())
        return fw::fail("too large to compress: " + file.path);
    std::size_t size = std::max<std::size_t>(bound, 16);
    std::vector<std::uint8_t> out(size);
    // The standard window of RFC 7932 (not the large-window extension), so any decoder reads it.
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, file.bytes.size(),
                               file.bytes.data(), &size, out.data()))
        return fw::fail("cannot compress " + file.path);
    out.resize(size);
    return out;
}

// Scripts are ordered by path compared without regard to case; the exact bytes
// break ties, so the order never depends on the input's order.
std::vector<std::string> ordered_script_hashes(const std::vector<SourceFile>& files) {
    std::vector<const SourceFile*> scripts;
    for (const SourceFile& file : files)
        if (fw::media_type_for(file.path, file.bytes) == script_media_type)
            scripts.push_back(&file);
    std::ranges::sort(scripts, {}, [](const SourceFile* f) { return std::pair(fw::ascii_lower(f->path), f->path); });
    std::vector<std::string> hashes;
    for (const SourceFile* script : scripts)
        hashes.push_back(script_hash(script->bytes));
    return hashes;
}

}  // namespace

PackedTable::PackedTable(std::uint64_t key, std::vector<fw::DisplacementPair> pairs, std::vector<PackedAsset> assets,
                         std::vector<std::string> script_hashes)
    : m_key(key), m_pairs(std::move(pairs)), m_assets(std::move(assets)), m_script_hashes(std::move(script_hashes)) {
    for (const PackedAsset& asset : m_assets)
        m_entries.push_back({asset.path, asset.brotli, asset.decoded_size});
    m_script_hash_views.assign(m_script_hashes.begin(), m_script_hashes.end());
    m_view = {m_key, m_pairs, m_entries, m_script_hash_views, {}};
}

fw::Result<PackedTable> pack_assets(std::vector<SourceFile> files) {
    std::vector<std::string> paths;
    for (const SourceFile& file : files)
        paths.push_back(file.path);
    PerfectHash hash = FW_TRY(build_perfect_hash(paths));
    std::vector<std::string> hashes = ordered_script_hashes(files);

    std::vector<PackedAsset> assets(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        PackedAsset& asset = assets[hash.slots[i]];
        asset.brotli = FW_TRY(compress(files[i]));
        asset.decoded_size = files[i].bytes.size();
        asset.path = std::move(files[i].path);
    }
    return PackedTable(hash.key, std::move(hash.pairs), std::move(assets), std::move(hashes));
}

}  // namespace asset_pack
