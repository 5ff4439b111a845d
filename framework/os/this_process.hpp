#pragma once
// This process as the system sees it: its command line, and starting it over.

#include <string>
#include <vector>

namespace fw {

// The program's path as it was when the process started: once an update has replaced
// the install tree, /proc/self/exe names the old image, which is gone, while this path
// names the new program. "/proc/self/exe" itself when the link could not be read.
const std::string& started_program();

// This process's command line as the kernel keeps it, the program path first.
std::vector<std::string> process_arguments();

// Replaces this process with a fresh run of the same program and the same command
// line. Every descriptor the framework opens is close-on-exec, so the new image starts
// free of them. When the program cannot be started again, says so on standard error
// and ends with exit code 1.
[[noreturn]] void restart_this_process();

}  // namespace fw
