#include "src/settings_folder.hpp"

#include <system_error>

#include <fmt/format.h>

#include "framework/os/os_error.hpp"
#include "src/app_data_dir.hpp"

namespace zelv {

fw::Result<std::filesystem::path> created_app_data_dir(const fw::AppHandle& app,
                                                      fmt::format_string<std::string> cannot_create) {
    auto dir = resolve_app_data_dir(app);
    if (!dir)
        return fw::fail(fmt::format(cannot_resolve_app_data_dir, dir.error()));
    std::error_code error;
    std::filesystem::create_directories(*dir, error);
    if (error)
        return fw::fail(fmt::format(cannot_create, fw::os_error_text(error.value())));
    return dir;
}

}  // namespace zelv
