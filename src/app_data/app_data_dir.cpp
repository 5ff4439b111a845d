/*
 * Finds the application data folder from the identifier in the app's context and, in the second
 * form, creates it for its owner only, turning each failure into a formatted message.
 */
#include "src/app_data/app_data_dir.hpp"

#include "framework/os/file_writes.hpp"
#include "framework/os/folders.hpp"

namespace zelv {

fw::Result<std::filesystem::path> resolve_app_data_dir(const fw::AppHandle& app) {
    return fw::app_data_dir(app.context().identifier);
}

fw::Result<std::filesystem::path> created_app_data_dir(const fw::AppHandle& app,
                                                      fmt::format_string<std::string> cannot_create) {
    auto dir = resolve_app_data_dir(app);
    if (!dir)
        return fw::fail(fmt::format(cannot_resolve_app_data_dir, dir.error()));
    // It holds the instance's secrets and the database password.
    if (auto created = fw::create_owner_only_dirs(*dir); !created)
        return fw::fail(fmt::format(cannot_create, std::string(created.error())));
    // The resolved path is returned unchanged once creation has reported success.
    return dir;
}

}  // namespace zelv
