#pragma once
// Starts a program with a chosen environment and descriptor layout; the one place
// where the test peers call posix_spawn.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "framework/base/result.hpp"

namespace zelv::peers {

// The child gets `source` as its descriptor `target`; source == target keeps a
// close-on-exec descriptor open in the child.
struct FdMapping {
    int source;
    int target;
};

// Starts `argv[0]` (looked up on PATH) with this process's environment, `env` set on
// top of it, in `working_directory` when one is given.
fw::Result<pid_t> spawn_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                                const std::vector<FdMapping>& fds = {}, const std::string& working_directory = {});

}  // namespace zelv::peers
