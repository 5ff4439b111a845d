#pragma once

#include <string>
#include <vector>

#include "framework/base/result.hpp"

namespace fw {

// Runs a program found on PATH with these arguments, without a shell, its input from
// /dev/null, and waits for it. Gives its exit status; a program killed by a signal, or
// one that cannot be started, is a failure.
Result<int> run_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace fw
