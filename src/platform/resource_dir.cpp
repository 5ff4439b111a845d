#include "src/platform/resource_dir.hpp"

#include "framework/os/folders.hpp"

namespace zelv::platform {

namespace {

// The folder that the build and `cmake --install` lay out (resources/CMakeLists.txt).
constexpr std::string_view resource_folder_name = "zorvanta-online";

}  // namespace

fw::Result<std::filesystem::path> resolve_resource_dir() { return fw::resource_dir(resource_folder_name); }

}  // namespace zelv::platform
