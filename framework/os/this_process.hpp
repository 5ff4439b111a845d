#pragma once
// This process as the system sees it: its command line, and starting it over.

#include <string>
#include <vector>

namespace fw {

// This process's command line as the kernel keeps it, the program path first.
std::vector<std::string> process_arguments();

// Replaces this process with a fresh run of the same program and the same command
// line. Every descriptor the framework opens is close-on-exec, so the new image starts
// free of them. When the program cannot be started again, says so on standard error
// and ends with exit code 1.
[[noreturn]] void restart_this_process();

}  // namespace fw
