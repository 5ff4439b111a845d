#include "tools/asset_pack/packed_table.hpp"

#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/assets/asset_index.hpp"
#include "tools/asset_pack/script_hash.hpp"

namespace asset_pack {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Files of varied paths and contents, the first one empty.
std::vector<SourceFile> synthetic_files(std::size_t count) {
    std::vector<SourceFile> files;
    for (std::size_t i = 0; i < count; ++i) {
        std::string content;
        for (std::size_t line = 0; line < i % 7; ++line)
            content += fmt::format("export const value{} = {};\n", line, i * line);
        files.push_back({fmt::format("/assets/chunk-{}-{:x}.js", i, i * 2654435761u), bytes_of(content)});
    }
    return files;
}

TEST(PackedTable, EveryFileRoundTripsAndOthersAreMissing) {
    for (const std::size_t count : {1, 2, 54, 500}) {
        const std::vector<SourceFile> files = synthetic_files(count);
        fw::Result<PackedTable> packed = pack_assets(files);
        ASSERT_TRUE(packed) << packed.error();
        const fw::AssetTable& table = packed->view();
        ASSERT_EQ(table.entries.size(), count);
        EXPECT_EQ(table.displacements.size(), (count + 4) / 5);

        std::set<std::size_t> entries;
        for (const SourceFile& file : files) {
            const std::optional<std::size_t> index = fw::asset_index(table, file.path);
            ASSERT_TRUE(index);
            entries.insert(*index);
            EXPECT_EQ(table.entries[*index].path, file.path);
            EXPECT_EQ(fw::find_asset(table, file.path), file.bytes) << file.path;
        }
        EXPECT_EQ(entries.size(), count) << "some paths share an entry";

        // Absent paths still land on some entry; the path comparison rejects them.
        for (const std::string_view absent : {"/assets/missing.js", "/ASSETS/CHUNK-0-0.JS", "", "/"}) {
            EXPECT_TRUE(fw::asset_index(table, absent));
            EXPECT_FALSE(fw::find_asset(table, absent)) << absent;
        }
    }
}

TEST(PackedTable, NoFilesGiveATableThatFindsNothing) {
    const PackedTable packed = std::move(pack_assets({})).value();
    EXPECT_TRUE(packed.view().entries.empty());
    EXPECT_TRUE(packed.view().displacements.empty());
    EXPECT_FALSE(fw::find_asset(packed.view(), "/index.html"));
}

TEST(PackedTable, SameFilesGiveTheSameTable) {
    const PackedTable first = std::move(pack_assets(synthetic_files(54))).value();
    const PackedTable second = std::move(pack_assets(synthetic_files(54))).value();
    EXPECT_EQ(first.key(), second.key());
    ASSERT_EQ(first.pairs().size(), second.pairs().size());
    for (std::size_t i = 0; i < first.pairs().size(); ++i) {
        EXPECT_EQ(first.pairs()[i].d1, second.pairs()[i].d1);
        EXPECT_EQ(first.pairs()[i].d2, second.pairs()[i].d2);
    }
    for (std::size_t i = 0; i < first.assets().size(); ++i)
        EXPECT_EQ(first.assets()[i].path, second.assets()[i].path);
}

TEST(PackedTable, RefusesAPathGivenTwice) {
    const fw::Result<PackedTable> packed = pack_assets({{"/a.js", {}}, {"/a.js", {}}});
    ASSERT_FALSE(packed);
    EXPECT_EQ(packed.error(), "asset path given twice: /a.js");
}

TEST(PackedTable, HashesScriptsInCaseInsensitivePathOrder) {
    const std::vector<SourceFile> files{
        {"/index.html", bytes_of("<!doctype html>")},
        {"/assets/window.js", bytes_of("w")},
        {"/assets/Statement.js", bytes_of("s")},
        {"/assets/react.mjs", bytes_of("r")},
        {"/assets/index.js", bytes_of("i")},
        {"/assets/index.css", bytes_of("c")},
    };
    const PackedTable packed = std::move(pack_assets(files)).value();
    const std::vector<std::string> expected{script_hash(bytes_of("i")), script_hash(bytes_of("r")),
                                            script_hash(bytes_of("s")), script_hash(bytes_of("w"))};
    EXPECT_EQ(packed.script_hashes(), expected);
    EXPECT_EQ(fw::script_hashes(packed.view(), "/index.html"), expected);
}

TEST(ScriptHash, IsTheQuotedBase64OfTheSha256Digest) {
    EXPECT_EQ(script_hash({}), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(script_hash(bytes_of("abc")), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(ScriptHashes, AppendThePageOwnInlineScriptHashes) {
    const std::string_view table_hashes[] = {"'sha256-A'"};
    const std::string_view inline_hashes[] = {"'sha256-B'", "'sha256-C'"};
    const fw::PageScriptHashes pages[] = {{"/index.html", inline_hashes}};
    const fw::AssetTable table{0, {}, {}, table_hashes, pages};
    EXPECT_EQ(fw::script_hashes(table, "/index.html"),
              (std::vector<std::string>{"'sha256-A'", "'sha256-B'", "'sha256-C'"}));
    EXPECT_EQ(fw::script_hashes(table, "/other.html"), std::vector<std::string>{"'sha256-A'"});
}

}  // namespace
}  // namespace asset_pack
