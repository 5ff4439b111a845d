/*
 * Tests how a local request path is answered from a packed asset table, and how media types are
 * chosen. A small site is packed with the asset-packing tool, and then each request is resolved.
 * An empty path or a folder maps to its index.html, a bare name may gain .html, an exact path is
 * served as is, and anything else falls back to /index.html when the table has one. Entries whose
 * compressed data does not decode count as missing. Media types come from the extension first and
 * the content second.
 */
#include "framework/assets/local_protocol.hpp"

#include <gtest/gtest.h>

#include "framework/assets/media_type.hpp"
#include "tools/asset_pack/packed_table.hpp"

namespace fw {
namespace {

constexpr std::string_view index_html = "<!doctype html><title>page</title>";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Packs five files into a table, and value() relies on packing succeeding. The paths cover the
// page, a .html sibling, a folder index, a script and an image without an extension.
asset_pack::PackedTable site() {
    return std::move(asset_pack::pack_assets({
                         {"/index.html", bytes_of(index_html)},
                         {"/about.html", bytes_of("<html>about</html>")},
                         {"/docs/index.html", bytes_of("<html>docs</html>")},
                         {"/assets/app.js", bytes_of("console.log(1)")},
                         {"/assets/logo", bytes_of("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")},
                     }))
        .value();
}

struct ServeCase {
    std::string_view request;
    std::string_view body;
    std::string_view media_type;
};

TEST(LocalProtocol, ServesTheFirstCandidateFound) {
    const asset_pack::PackedTable table = site();
    const ServeCase cases[] = {
        {"", index_html, "text/html"},
        {"/", index_html, "text/html"},
        {"/index.html", index_html, "text/html"},
        {"/about", "<html>about</html>", "text/html"},
        {"/docs", "<html>docs</html>", "text/html"},
        {"/docs/", "<html>docs</html>", "text/html"},
        {"/assets/app.js", "console.log(1)", "text/javascript"},
        {"/assets/logo", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
        // Routes of the page and paths in the wrong case fall back to the page.
        {"/reset-password", index_html, "text/html"},
        {"/INDEX.HTML", index_html, "text/html"},
        {"/assets/APP.JS", index_html, "text/html"},
    };
    for (const ServeCase& c : cases) {
        const std::optional<ServedAsset> served = serve_local_request(table.view(), c.request);
        ASSERT_TRUE(served) << c.request;
        EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(served->bytes.data()), served->bytes.size()), c.body)
            << c.request;
        // The media type follows the served file: /assets/logo has no extension, so its content
        // makes it image/svg+xml.
        EXPECT_EQ(served->media_type, c.media_type) << c.request;
    }
}

TEST(LocalProtocol, WithoutAPageNothingFallsBack) {
    const asset_pack::PackedTable table =
        std::move(asset_pack::pack_assets({{"/assets/app.js", bytes_of("1")}})).value();
    EXPECT_TRUE(serve_local_request(table.view(), "/assets/app.js"));
    EXPECT_FALSE(serve_local_request(table.view(), "/reset-password"));
    // An empty table has no page to fall back to, so even the root goes unanswered.
    EXPECT_FALSE(serve_local_request(AssetTable{}, "/"));
}

// A table whose streams are damaged: the page's data does not decode, so the page
// counts as missing and no request is answered.
TEST(LocalProtocol, DataThatDoesNotDecodeIsMissing) {
    const asset_pack::PackedTable good = site();
    // Owns the altered bytes that each entry's brotli view points at. Growing the outer vector
    // moves the inner vectors without moving their buffers, so earlier views stay valid.
    std::vector<std::vector<std::uint8_t>> damaged;
    std::vector<AssetEntry> entries(good.view().entries.begin(), good.view().entries.end());
    for (AssetEntry& entry : entries) {
        std::vector<std::uint8_t> bytes(entry.brotli.begin(), entry.brotli.end());
        if (entry.path == "/index.html")
            bytes.assign(bytes.size(), 0xff);  // Not a Brotli stream at all.
        if (entry.path == "/about.html")
            bytes.pop_back();  // Cut short.
        if (entry.path == "/docs/index.html")
            bytes.push_back(0);  // Bytes after the stream's end.
        if (entry.path == "/assets/app.js")
            entry.decoded_size -= 1;  // Decodes to more than recorded.
        damaged.push_back(std::move(bytes));
        entry.brotli = damaged.back();
    }
    // Copying the good view keeps its key and pairs, so every path still finds its entry; only the
    // data behind four entries differs.
    AssetTable table = good.view();
    table.entries = entries;
    for (const std::string_view path : {"/index.html", "/about.html", "/docs/index.html", "/assets/app.js"}) {
        EXPECT_FALSE(find_asset(table, path)) << path;
        EXPECT_FALSE(serve_local_request(table, path)) << path;
    }
    // The undamaged entry still decodes, so each failure stays with the entry it hit.
    EXPECT_TRUE(find_asset(table, "/assets/logo"));
}

struct MediaCase {
    std::string_view path;
    std::string_view content;
    std::string_view media_type;
};

TEST(MediaType, ByExtensionThenByContent) {
    // Extensions match regardless of case, as /s.CSS shows. When the content is sniffed, a leading
    // UTF-8 byte-order mark, whitespace and the case of the doctype are ignored, and an XML
    // declaration may come before the svg element.
    const MediaCase cases[] = {
        {"/index.html", "", "text/html"},
        {"/a/b.js", "", "text/javascript"},
        {"/a/b.mjs", "", "text/javascript"},
        {"/s.CSS", "", "text/css"},
        {"/logo.svg", "", "image/svg+xml"},
        {"/i.png", "", "image/png"},
        {"/favicon.ico", "", "image/vnd.microsoft.icon"},
        {"/f.woff", "", "font/woff"},
        {"/f.woff2", "", "font/woff2"},
        {"/f.ttf", "", "font/ttf"},
        {"/m.json", "", "application/json"},
        {"/w.wasm", "", "application/wasm"},
        {"/r.txt", "", "text/plain"},
        // The extension wins over the content.
        {"/page.txt", "<!doctype html>", "text/plain"},
        // No known extension: the content decides.
        {"/route", "\xEF\xBB\xBF  <!DOCTYPE HTML><p>", "text/html"},
        {"/route", "\n<html>", "text/html"},
        {"/image", "<svg/>", "image/svg+xml"},
        {"/image", "<?xml version=\"1.0\"?>\n<svg/>", "image/svg+xml"},
        {"/data.bin", "\x00\x01", "application/octet-stream"},
        {"/v1.2/notes", "plain", "application/octet-stream"},
        {"/empty", "", "application/octet-stream"},
    };
    for (const MediaCase& c : cases) {
        // Views the test text as bytes without copying, because media_type_for takes its content
        // as a byte span.
        const auto content = std::span(reinterpret_cast<const std::uint8_t*>(c.content.data()), c.content.size());
        EXPECT_EQ(media_type_for(c.path, content), c.media_type) << c.path << " " << c.content;
    }
}

}  // namespace
}  // namespace fw
