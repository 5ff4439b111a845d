#pragma once

#include <string>
#include <vector>

namespace fw {

// This process's command line as the kernel keeps it, the program path first.
std::vector<std::string> process_arguments();

}  // namespace fw
