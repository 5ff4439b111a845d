#pragma once
// The user's base folders on this platform (the XDG base directories).

#include <filesystem>
#include <string>

#include "framework/base/result.hpp"

namespace fw {

enum class BaseFolder { Data, LocalData, State, Cache, Config, Download, Temp, Home };

// Environment lookups go through here so that tests can point them at their own folders.
Result<std::filesystem::path> base_folder(BaseFolder folder);

// The program's resource directory: share/<resource name> beside the executable's bin/.
Result<std::filesystem::path> resource_dir(std::string_view resource_name);

}  // namespace fw
