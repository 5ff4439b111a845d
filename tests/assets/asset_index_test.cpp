/*
 * Tests the perfect-hash index that maps an asset path to a table entry. A path is hashed with the
 * table key into hash values. The g value picks a displacement pair, and the pair combined with
 * the other values, reduced modulo the entry count, gives the entry. The tests replay a published
 * key and pair list against a known list of paths, check that a table with no entries yields no
 * index, and pin the 32-bit wrap of the displacement arithmetic.
 */
#include "framework/assets/asset_index.hpp"

#include <array>
#include <map>
#include <string_view>

#include <gtest/gtest.h>

namespace fw {
namespace {

constexpr std::uint64_t page_table_key = 0xe207de9eb6020399ULL;

// There are eleven pairs for 54 paths: each path's g hash modulo 11 chooses its pair, so several
// paths share one pair.
constexpr std::array<DisplacementPair, 11> page_pairs{{
    {1, 48}, {0, 31}, {2, 28}, {0, 0}, {9, 50}, {0, 2}, {7, 7}, {0, 4}, {4, 32}, {2, 30}, {0, 18},
}};

// The 54 paths of the page's build, with the key and pairs published for its index.
constexpr std::array<std::string_view, 54> page_paths{
    "/assets/geist-cyrillic-wght-normal-CHSlOQsW.woff2", "/assets/geist-latin-ext-wght-normal-DMtmJ5ZE.woff2",
    "/assets/geist-latin-wght-normal-Dm3htQBi.woff2", "/assets/index-DuUJBuQR.js", "/assets/index-jHiZzkbj.css",
    "/assets/noto-sans-cyrillic-400-normal-BDYvNhAR.woff", "/assets/noto-sans-cyrillic-400-normal-CHP_ranX.woff2",
    "/assets/noto-sans-cyrillic-ext-400-normal-BjDhGU6t.woff2", "/assets/noto-sans-cyrillic-ext-400-normal-d9FrwbiD.woff",
    "/assets/noto-sans-devanagari-400-normal-C3FccbrF.woff2", "/assets/noto-sans-devanagari-400-normal-g9fsM2jL.woff",
    "/assets/noto-sans-greek-400-normal-Be2BcUUc.woff", "/assets/noto-sans-greek-400-normal-DCESwnT1.woff2",
    "/assets/noto-sans-greek-ext-400-normal-i2oSBwXz.woff2", "/assets/noto-sans-greek-ext-400-normal-L11LEhi4.woff",
    "/assets/noto-sans-latin-400-normal-BTkUljjl.woff2", "/assets/noto-sans-latin-400-normal-DPpKfCgK.woff",
    "/assets/noto-sans-latin-ext-400-normal-CNh9dRW_.woff", "/assets/noto-sans-latin-ext-400-normal-CVf-LbaS.woff2",
    "/assets/noto-sans-vietnamese-400-normal-C3Al4sv4.woff", "/assets/noto-sans-vietnamese-400-normal-D2wP-Vm-.woff2",
    "/assets/outfit-latin-400-normal-BGsTXAXT.woff2", "/assets/outfit-latin-400-normal-DMwTpYkH.woff",
    "/assets/outfit-latin-ext-400-normal-5tcqmc2S.woff2", "/assets/outfit-latin-ext-400-normal-DHm7mdGe.woff",
    "/assets/react-pdf.browser-BNTgkU-0.js", "/assets/roboto-cyrillic-400-normal-Bjg-1-sg.woff",
    "/assets/roboto-cyrillic-400-normal-CBPI_iaY.woff2", "/assets/roboto-cyrillic-ext-400-normal-CaK1767H.woff",
    "/assets/roboto-cyrillic-ext-400-normal-qHufge6k.woff2", "/assets/roboto-greek-400-normal-ai2Z1K3C.woff2",
    "/assets/roboto-greek-400-normal-Bb5mj_fZ.woff", "/assets/roboto-latin-400-normal-BqEyEoaF.woff2",
    "/assets/roboto-latin-400-normal-DyYNIH4P.woff", "/assets/roboto-latin-ext-400-normal-C3tdtHj3.woff2",
    "/assets/roboto-latin-ext-400-normal-scX0fKtV.woff", "/assets/roboto-math-400-normal-BEFej5gc.woff2",
    "/assets/roboto-math-400-normal-C9RxBKAh.woff", "/assets/roboto-symbols-400-normal-CB1Ce4Gk.woff2",
    "/assets/roboto-symbols-400-normal-DLYbZahX.woff", "/assets/roboto-vietnamese-400-normal-D2PTxGxD.woff2",
    "/assets/roboto-vietnamese-400-normal-DnpnVwnf.woff", "/assets/space-grotesk-latin-400-normal-BnQMeOim.woff",
    "/assets/space-grotesk-latin-400-normal-CJ-V5oYT.woff2", "/assets/space-grotesk-latin-ext-400-normal-CfP_5XZW.woff2",
    "/assets/space-grotesk-latin-ext-400-normal-DRPE3kg4.woff", "/assets/space-grotesk-vietnamese-400-normal-B7xT_GF5.woff2",
    "/assets/space-grotesk-vietnamese-400-normal-BIWiOVfw.woff", "/assets/StatementPdfDocument-CXpzssCI.js",
    "/assets/window-7EJYKAlE.js", "/assets/zelv-logo-e5HZ7Pq3.svg", "/fonts/DejaVuSans-Bold.ttf",
    "/fonts/DejaVuSans.ttf", "/index.html",
};

constexpr std::string_view logo = "/assets/zelv-logo-e5HZ7Pq3.svg";
constexpr std::string_view logo_neighbour = "/assets/noto-sans-latin-400-normal-DPpKfCgK.woff";

// Gives the entry of a path under the published key and pairs. The g hash selects the pair, and
// displaced_index reduces the result to one of the 54 entries.
std::size_t page_index(std::string_view path) {
    const AssetHashes hashes = asset_hashes(path, page_table_key);
    return displaced_index(hashes, page_pairs[hashes.g % page_pairs.size()], page_paths.size());
}

// The published list names the logo differently from the build the pairs were
// computed for: the logo's path as listed shares its entry with one font, and
// entry 3 (presumably the logo's) is left over. Every other path has its own entry.
TEST(AssetIndex, ReproducesThePublishedIndexOfThePage) {
    // Maps each entry to the first path that landed on it. A second path on the same entry fails
    // emplace and is named in the failure message.
    std::map<std::size_t, std::string_view> owner;
    for (const std::string_view path : page_paths) {
        // The logo is left out here and checked below, because it is expected to collide with a
        // font.
        if (path == logo)
            continue;
        const std::size_t index = page_index(path);
        ASSERT_LT(index, page_paths.size());
        EXPECT_TRUE(owner.emplace(index, path).second) << path << " shares entry " << index << " with " << owner[index];
    }
    // The 53 remaining paths fill 53 distinct entries, leaving entry 3 as the only one of the 54
    // unused.
    EXPECT_EQ(owner.size(), 53u);
    EXPECT_FALSE(owner.contains(3));
    EXPECT_EQ(page_index(logo), 26u);
    EXPECT_EQ(page_index(logo_neighbour), 26u);
}

TEST(AssetIndex, TableWithoutEntriesHasNoIndex) {
    // The key and pairs are present but the entry list is empty, so there is nothing for an index
    // to name.
    const AssetTable empty{page_table_key, page_pairs, {}, {}, {}};
    EXPECT_FALSE(asset_index(empty, "/index.html"));
}

TEST(AssetIndex, DisplacementWrapsModulo2To32) {
    // 0xffffffff * 2 + 5 + 3 wraps to 6 before the reduction to the entry count.
    const AssetHashes hashes{0, 0xffffffffu, 5};
    // Computed in 64 bits without the wrap, the sum would be 2^33 + 6, which is 0 modulo 7.
    // Expecting 6 therefore shows that the arithmetic wraps at 32 bits.
    EXPECT_EQ(displaced_index(hashes, {2, 3}, 7), 6u);
}

}  // namespace
}  // namespace fw
