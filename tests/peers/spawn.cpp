/*
 * Launches a program with posix_spawnp, applying the descriptor duplications and the optional
 * working directory as file actions that run in the child before exec. The environment is this
 * process's environ merged with the overrides in a sorted map, so an override replaces an existing
 * name instead of adding a second entry. pointers() turns string vectors into the null-terminated
 * char* arrays that posix_spawnp takes; they point into args and environment, which stay alive
 * until the spawn call has returned.
 */
#include "tests/peers/spawn.hpp"

#include <spawn.h>

#include <cstring>
#include <string_view>

extern char** environ;

namespace zelv::peers {
namespace {

// This process's environment with `overrides` replacing (not shadowing) its entries.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& overrides) {
    std::map<std::string, std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        // An entry without '=' is dropped; one with several splits at the first, so "A=b=c" gives
        // key A and value "b=c".
        const auto equals = text.find('=');
        if (equals != std::string_view::npos) {
            merged[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
        }
    }
    for (const auto& [key, value] : overrides) {
        merged[key] = value;
    }
    std::vector<std::string> out;
    for (const auto& [key, value] : merged) {
        out.push_back(key + "=" + value);
    }
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace

fw::Result<pid_t> spawn_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                                const std::vector<FdMapping>& fds, const std::string& working_directory) {
    if (argv.empty()) {
        return fw::fail("no program to start");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& mapping : fds) {
        posix_spawn_file_actions_adddup2(&actions, mapping.source, mapping.target);
    }
    if (!working_directory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, working_directory.c_str());
    }
    // Copied so that pointers() can take mutable char* into strings this function owns.
    auto args = argv;
    auto environment = merged_environment(env);
    auto arg_pointers = pointers(args);
    auto env_pointers = pointers(environment);
    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno, hence strerror(error) below.
    const int error = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return fw::fail("cannot start " + args[0] + ": " + std::strerror(error));
    }
    return pid;
}

}  // namespace zelv::peers
