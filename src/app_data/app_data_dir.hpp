#pragma once
// The application data directory, which holds the local backend's settings, its
// database and the shell's logs, under the name the product's files and commands use.

#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "framework/app/app_handle.hpp"
#include "framework/base/result.hpp"

namespace zelv {

// How its users report a failure of the resolver, with the resolver's text.
inline constexpr std::string_view cannot_resolve_app_data_dir = "cannot resolve app_data_dir: {}";

// The user's roaming data folder joined with the application identifier. Not created here.
fw::Result<std::filesystem::path> resolve_app_data_dir(const fw::AppHandle& app);

// The same, created with its missing parents for their owner only. A resolver failure
// gives "cannot resolve app_data_dir: {}"; a failed creation gives the caller's
// `cannot_create` text with the system's error.
fw::Result<std::filesystem::path> created_app_data_dir(const fw::AppHandle& app,
                                                      fmt::format_string<std::string> cannot_create);

}  // namespace zelv
