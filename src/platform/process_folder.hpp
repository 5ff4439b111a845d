#pragma once

#include <filesystem>

#include <sys/types.h>

namespace zelv::platform {

// Whether process `pid` runs with `folder` as its working directory. False for a process
// that is gone, or that this user may not look at. A number that a process of another
// program has taken since is told apart by where that program runs.
bool process_works_in(pid_t pid, const std::filesystem::path& folder);

}  // namespace zelv::platform
