/*
 * Resolves the user's folders from XDG environment variables, each falling back on a fixed folder
 * under HOME. absolute_env treats unset, empty and relative values alike as absent, and home() and
 * xdg() build on it. The Downloads folder comes first from the DOWNLOAD entry of user-dirs.dirs,
 * found in the resolved config folder, and otherwise from ~/Downloads. Only resolve_download_dir
 * checks that the folder it falls back on exists. No path is ever created here.
 */
#include "framework/os/folders.hpp"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>

namespace fw {

namespace {

constexpr std::string_view no_download_dir_text = "the Downloads folder is unknown: no user-dirs entry and no ~/Downloads";

// Unset, empty and relative values all count as absent, so every resolver falls back in the same
// way.
std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    std::filesystem::path path(value);
    // XDG says relative values are to be ignored.
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

Result<std::filesystem::path> home() {
    if (auto path = absolute_env("HOME"))
        return *path;
    return fail("the home folder is unknown: HOME is not set");
}

// With XDG_CACHE_HOME unset and HOME=/home/u, ("XDG_CACHE_HOME", ".cache") gives /home/u/.cache;
// it fails only when HOME is missing as well.
Result<std::filesystem::path> xdg(const char* variable, const char* fallback_under_home) {
    if (auto path = absolute_env(variable))
        return *path;
    return FW_TRY(home()) / fallback_under_home;
}

// The DOWNLOAD entry of user-dirs.dirs: XDG_DOWNLOAD_DIR="$HOME/Downloads".
std::optional<std::filesystem::path> user_dirs_download(const std::filesystem::path& config,
                                                        const std::filesystem::path& home_dir) {
    // A missing or unreadable file yields no lines, so the result is none rather than a failure.
    std::ifstream file(config / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOWNLOAD_DIR=";
    while (std::getline(file, line)) {
        if (line.rfind(key, 0) != 0)
            continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // "$HOME/Downloads" leaves "/Downloads" after the five-character prefix; relative_path
        // strips the slash, so the result is /home/u/Downloads rather than /Downloads.
        if (value.rfind("$HOME", 0) == 0)
            return home_dir / std::filesystem::path(value.substr(5)).relative_path();
        if (!value.empty() && value.front() == '/')
            return std::filesystem::path(value);
        // The first matching line decides: a value that is neither under $HOME nor absolute gives
        // none, and later lines are not read.
        return std::nullopt;
    }
    return std::nullopt;
}

// The Downloads folder that the user's settings name, if they name one.
Result<std::optional<std::filesystem::path>> named_download_dir() {
    // HOME is needed even when XDG_CONFIG_HOME is set, because an entry may be relative to it;
    // without HOME the whole lookup fails.
    auto home_dir = FW_TRY(home());
    auto config = FW_TRY(xdg("XDG_CONFIG_HOME", ".config"));
    return user_dirs_download(config, home_dir);
}

}  // namespace

Result<std::filesystem::path> base_folder(BaseFolder folder) {
    switch (folder) {
    case BaseFolder::Data:
    case BaseFolder::LocalData:
        return xdg("XDG_DATA_HOME", ".local/share");
    case BaseFolder::State:
        return xdg("XDG_STATE_HOME", ".local/state");
    case BaseFolder::Cache:
        return xdg("XDG_CACHE_HOME", ".cache");
    case BaseFolder::Config:
        return xdg("XDG_CONFIG_HOME", ".config");
    case BaseFolder::Download:
        // Unlike resolve_download_dir, this never checks whether ~/Downloads exists.
        if (auto named = FW_TRY(named_download_dir()))
            return *named;
        return FW_TRY(home()) / "Downloads";
    case BaseFolder::Temp:
        return resolve_temp_dir();
    case BaseFolder::Home:
        return home();
    }
    // Reached only for a value outside the enumerators listed above.
    return fail("unknown base folder");
}

Result<std::filesystem::path> resolve_download_dir() {
    if (auto named = FW_TRY(named_download_dir()))
        return *named;
    auto usual = FW_TRY(home()) / "Downloads";
    std::error_code error;
    // The error_code overload turns a failed stat into "not a directory" instead of throwing.
    if (!std::filesystem::is_directory(usual, error))
        return fail(no_download_dir_text);
    return usual;
}

std::filesystem::path resolve_temp_dir() {
    // A relative TMPDIR is ignored, as XDG ignores its own relative values: it would name
    // a different folder whenever the working folder changes, and a child started in
    // another working folder would find its parent's files elsewhere.
    if (auto path = absolute_env("TMPDIR"))
        return *path;
    return "/tmp";
}

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
    return FW_TRY(base_folder(BaseFolder::Data)) / std::string(identifier);
}

Result<std::filesystem::path> app_log_dir(std::string_view identifier) {
    // With HOME=/home/u and no XDG_STATE_HOME, this gives /home/u/.local/state/<identifier>/logs.
    return FW_TRY(base_folder(BaseFolder::State)) / std::string(identifier) / "logs";
}

Result<std::filesystem::path> resource_dir(std::string_view resource_name) {
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return fail("cannot find the executable: " + error.message());
    // An executable at /opt/app/bin/prog gives /opt/app/share/<resource name>; whether that folder
    // exists is not checked.
    return executable.parent_path().parent_path() / "share" / std::string(resource_name);
}

}  // namespace fw
