/*
 * Checks the asset table compiled into the app against the web folder on disk. Every file must be
 * found at its own entry with identical bytes. The script hashes listed for the page must match
 * the scripts' SHA-256 digests. Lookups must match paths exactly.
 */
#include "src/context/embedded_assets.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>
#include <sodium.h>

#include "framework/assets/asset_index.hpp"
#include "tools/asset_pack/asset_folder.hpp"

namespace zelv {
namespace {

std::filesystem::path web_folder() { return std::filesystem::path(ZELV_SOURCE_DIR) / "web"; }

// Formats a digest as a quoted 'sha256-' source in standard, padded base64, the form compared with
// what script_hashes returns.
std::string sha256_source_hash(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + base64 + "'";
}

TEST(EmbeddedAssetTable, HoldsEveryFileOfTheWebFolder) {
    fw::Result<std::vector<asset_pack::SourceFile>> files = asset_pack::read_asset_folder(web_folder());
    ASSERT_TRUE(files) << files.error();
    ASSERT_FALSE(files->empty());
    const fw::AssetTable& table = embedded_asset_table();
    ASSERT_EQ(table.entries.size(), files->size());

    std::set<std::size_t> entries;
    std::vector<std::pair<std::string, std::string>> scripts;  // Lower-cased path, hash.
    for (const asset_pack::SourceFile& file : *files) {
        const std::optional<std::size_t> index = fw::asset_index(table, file.path);
        ASSERT_TRUE(index) << file.path;
        entries.insert(*index);
        const std::optional<std::vector<std::uint8_t>> bytes = fw::find_asset(table, file.path);
        ASSERT_TRUE(bytes) << file.path;
        EXPECT_TRUE(*bytes == file.bytes) << file.path;
        // Only .js and .mjs files count as scripts for the page's hash list.
        if (file.path.ends_with(".js") || file.path.ends_with(".mjs")) {
            std::string lower = file.path;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            scripts.emplace_back(lower, sha256_source_hash(file.bytes));
        }
    }
    // Distinct entries for all files show that no two paths collide in the table.
    EXPECT_EQ(entries.size(), files->size()) << "some paths share an entry";

    // Pairs sort by lower-cased path first, so the expected hashes follow the scripts in
    // case-insensitive path order.
    std::ranges::sort(scripts);
    std::vector<std::string> expected;
    for (const auto& script : scripts)
        expected.push_back(script.second);
    EXPECT_EQ(fw::script_hashes(table, "/index.html"), expected);
}

TEST(EmbeddedAssetTable, ComparesPathsByteForByte) {
    const fw::AssetTable& table = embedded_asset_table();
    EXPECT_TRUE(fw::find_asset(table, "/index.html"));
    // Neither case folding nor a missing leading slash is tolerated.
    EXPECT_FALSE(fw::find_asset(table, "/INDEX.HTML"));
    EXPECT_FALSE(fw::find_asset(table, "index.html"));
}

}  // namespace
}  // namespace zelv
