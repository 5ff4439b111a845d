#pragma once
// Runs a program to its end and keeps what it printed.

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace zelv::peers {

struct CapturedRun {
    int exit_code = -1;  // The signal number, negated, when a signal ended it.
    std::string out;
    std::string err;
    bool timed_out = false;
};

// `environment` is set on top of this process's environment.
CapturedRun run_captured(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {},
                         std::chrono::seconds timeout = std::chrono::seconds(60));

}  // namespace zelv::peers
