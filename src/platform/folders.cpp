/*
 * Picks the temporary folder from the environment, falling back to /tmp when TMPDIR is unset or
 * empty.
 */
#include "src/platform/folders.hpp"

#include <cstdlib>

namespace zelv::platform {

std::filesystem::path resolve_temp_dir() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0')
        return tmpdir;
    return "/tmp";
}

}  // namespace zelv::platform
