#pragma once
// The user's folders on this platform: one resolver per folder, each with one rule.
// Only this module reads the environment for them, so tests can point every user of
// a folder at their own place through the environment.

#include <filesystem>
#include <string_view>

#include "framework/base/result.hpp"

namespace fw {

enum class BaseFolder { Data, LocalData, State, Cache, Config, Download, Temp, Home };

Result<std::filesystem::path> base_folder(BaseFolder folder);

// The user's Downloads folder for writing into it: the one user-dirs.dirs names, as it
// is, whether or not it exists; else ~/Downloads when that folder exists. Fails when
// neither is there, so that the caller can fall back on another folder.
Result<std::filesystem::path> resolve_download_dir();

// The system's temporary folder: $TMPDIR when it is set to an absolute path, else /tmp.
std::filesystem::path resolve_temp_dir();

// The application's data folder: the user's roaming data folder joined with the
// application identifier. Not created here.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

// The application's log folder, the logging plugin's home.
Result<std::filesystem::path> app_log_dir(std::string_view identifier);

// The program's resource directory: share/<resource name> beside the executable's bin/.
Result<std::filesystem::path> resource_dir(std::string_view resource_name);

}  // namespace fw
