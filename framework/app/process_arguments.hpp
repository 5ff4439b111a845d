#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fw {

// Given to a program that a WebDriver session drives; the framework's own flag.
inline constexpr std::string_view automation_flag = "--automation";

// This process's command line as the kernel keeps it, the program path first.
std::vector<std::string> process_arguments();

// The command line as the application sees it: without the framework's own flag.
std::vector<std::string> program_arguments();

}  // namespace fw
