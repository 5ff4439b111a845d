// Any request path finds exactly the asset stored under it and nothing else, and the
// local origin's fallbacks always end on a stored page. The table is packed once,
// with the same generator the build uses.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "framework/assets/asset_table.hpp"
#include "framework/assets/local_protocol.hpp"
#include "tools/asset_pack/packed_table.hpp"

namespace {

constexpr std::array<std::string_view, 7> stored_paths{
    "/index.html", "/assets/app.js", "/assets/app.css", "/assets/zelv-logo.svg",
    "/reset-password.html", "/settings/index.html", "/fonts/noto-sans-latin-400-normal.woff2"};

// Each file's bytes are its own path, so a wrong entry shows as wrong content.
const asset_pack::PackedTable& packed_table() {
    static const asset_pack::PackedTable table = [] {
        std::vector<asset_pack::SourceFile> files;
        for (auto path : stored_paths)
            files.push_back({std::string(path), std::vector<std::uint8_t>(path.begin(), path.end())});
        auto packed = asset_pack::pack_assets(std::move(files));
        if (!packed)
            std::abort();
        return std::move(packed).value();
    }();
    return table;
}

bool is_stored(std::string_view path) {
    for (auto stored : stored_paths)
        if (stored == path)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const fw::AssetTable& table = packed_table().view();
    auto found = fw::find_asset(table, path);
    if (found.has_value() != is_stored(path))
        std::abort();
    if (found && std::string_view(reinterpret_cast<const char*>(found->data()), found->size()) != path)
        std::abort();
    // "/index.html" is stored, so the last fallback always answers.
    if (!fw::serve_local_request(table, path))
        std::abort();
    return 0;
}
