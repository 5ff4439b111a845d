#pragma once
// The application data directory under the name the product's files and commands use.

#include <filesystem>
#include <string_view>

#include "framework/app/app_handle.hpp"
#include "framework/base/result.hpp"
#include "framework/os/folders.hpp"

namespace zelv {

// How its users report a failure of the resolver, with the resolver's text.
inline constexpr std::string_view cannot_resolve_app_data_dir = "cannot resolve app_data_dir: {}";

// The user's roaming data folder joined with the application identifier. Not created here.
inline fw::Result<std::filesystem::path> resolve_app_data_dir(const fw::AppHandle& app) {
    return fw::app_data_dir(app.context().identifier);
}

}  // namespace zelv
