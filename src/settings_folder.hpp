#pragma once
// The application data directory as the settings files of the local backend need it.

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "framework/app/app_handle.hpp"
#include "framework/base/result.hpp"

namespace zelv {

// The application data directory, created with its missing parents for their owner
// only. A resolver failure gives "cannot resolve app_data_dir: {}"; a failed creation
// gives the caller's `cannot_create` text with the system's error.
fw::Result<std::filesystem::path> created_app_data_dir(const fw::AppHandle& app,
                                                      fmt::format_string<std::string> cannot_create);

}  // namespace zelv
