#pragma once
// The whole build step: read the configuration, resolve it, write the source.

#include <filesystem>
#include <string>

#include "framework/base/result.hpp"

namespace acl_gen {

fw::Result<std::string> generate_permission_table(const std::filesystem::path& permissions_dir,
                                                  const std::filesystem::path& capabilities_dir);

}  // namespace acl_gen
