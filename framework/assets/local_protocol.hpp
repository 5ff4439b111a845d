#pragma once
// Answers the webview's requests to its local origin from the asset table.

#include <optional>
#include <string_view>

#include "framework/assets/asset_table.hpp"
#include "framework/assets/served_asset.hpp"

namespace fw {

// Serves the first asset found among: the path ("/index.html" for the bare origin),
// the path + ".html", the path + "/index.html", and "/index.html". None when the
// table has none of them.
std::optional<ServedAsset> serve_local_request(const AssetTable& table, std::string_view path);

}  // namespace fw
