#pragma once

#include <filesystem>
#include <string_view>

#include "framework/app/app_handle.hpp"
#include "framework/base/result.hpp"

namespace zelv::platform {

// How its users report a failure of the resolver, with the resolver's text.
inline constexpr std::string_view cannot_resolve_app_data_dir = "cannot resolve app_data_dir: {}";

// The application data directory: the user's roaming data folder ($XDG_DATA_HOME,
// else ~/.local/share) joined with the application identifier. Not created here.
fw::Result<std::filesystem::path> resolve_app_data_dir(const fw::AppHandle& app);

}  // namespace zelv::platform
