/*
 * Resolves the program's path once, during static initialization, and reads the command line back
 * from /proc/self/cmdline. restart_this_process combines the two to re-exec the same program with
 * the same arguments. It comes back only when execv fails, and then it ends through _Exit.
 */
#include "framework/os/this_process.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fw {

namespace {

// Read while the process starts, before any update can have moved the tree.
const std::string started_program_path = [] {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("/proc/self/exe") : path.string();
}();

}  // namespace

const std::string& started_program() { return started_program_path; }

std::vector<std::string> process_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    // The kernel ends each argument with a NUL: "a\0b\0" splits into "a" and "b". The npos
    // fallback keeps a last argument that has no terminator.
    for (std::size_t start = 0; start < raw.size();) {
        auto end = raw.find('\0', start);
        if (end == std::string::npos)
            end = raw.size();
        arguments.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

void restart_this_process() {
    auto arguments = process_arguments();
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // Flushes every stdio stream first, since execv throws away output still sitting in the
    // buffers.
    std::fflush(nullptr);
    ::execv(started_program_path.c_str(), argv.data());
    std::fprintf(stderr, "failed to restart the application: %s\n", std::strerror(errno));
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace fw
