/*
 * Resolves the application data directory and creates it with its missing parents for the owner
 * only; each failure becomes formatted text, the creation one through the caller's template, and
 * success returns the resolved path.
 */
#include "src/settings_folder.hpp"

#include <fmt/format.h>

#include "framework/os/file_writes.hpp"
#include "src/app_data_dir.hpp"

namespace zelv {

fw::Result<std::filesystem::path> created_app_data_dir(const fw::AppHandle& app,
                                                      fmt::format_string<std::string> cannot_create) {
    auto dir = resolve_app_data_dir(app);
    if (!dir)
        return fw::fail(fmt::format(cannot_resolve_app_data_dir, dir.error()));
    // It holds the instance's secrets and the database password.
    if (auto created = fw::create_owner_only_dirs(*dir); !created)
        return fw::fail(fmt::format(cannot_create, std::string(created.error())));
    return dir;
}

}  // namespace zelv
