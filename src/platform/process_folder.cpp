#include "src/platform/process_folder.hpp"

#include <string>
#include <system_error>

namespace zelv::platform {

bool process_works_in(pid_t pid, const std::filesystem::path& folder) {
    if (pid <= 0)
        return false;
    // The link leads to the folder itself, even one reached by another path.
    std::error_code error;
    return std::filesystem::equivalent("/proc/" + std::to_string(pid) + "/cwd", folder, error) && !error;
}

}  // namespace zelv::platform
