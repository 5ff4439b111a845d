#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/os/this_process.hpp"

namespace fw {

// Given to a program that a WebDriver session drives; the framework's own flag.
inline constexpr std::string_view automation_flag = "--automation";

// The command line as the application sees it: without the framework's own flag.
std::vector<std::string> program_arguments();

}  // namespace fw
