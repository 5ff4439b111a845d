/*
 * The identifier is joined to the user's data folder; a failure to find that folder is returned
 * unchanged.
 */
#include "src/platform/app_data_dir.hpp"

#include "framework/app/paths.hpp"

namespace zelv::platform {

fw::Result<std::filesystem::path> resolve_app_data_dir(const fw::AppHandle& app) {
    return FW_TRY(fw::base_folder(fw::BaseFolder::Data)) / app.context().identifier;
}

}  // namespace zelv::platform
