#pragma once

#include <filesystem>

#include "framework/base/result.hpp"

namespace zelv::platform {

// The application's resource directory: share/zorvanta-online beside the bin/ folder
// of the executable, in an install and in the build tree alike.
fw::Result<std::filesystem::path> resolve_resource_dir();

}  // namespace zelv::platform
