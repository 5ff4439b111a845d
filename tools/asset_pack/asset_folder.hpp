#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/base/result.hpp"

namespace asset_pack {

struct SourceFile {
    std::string path;  // "/" + the path relative to the folder, "/" between folders.
    std::vector<std::uint8_t> bytes;
};

// Every regular file under `folder`, recursively, ordered by path.
fw::Result<std::vector<SourceFile>> read_asset_folder(const std::filesystem::path& folder);

}  // namespace asset_pack
