/*
 * Runs a program with posix_spawnp and waits for it in waitpid. Its argv is the program name
 * followed by the arguments, its standard input is reopened on /dev/null, and it gets the parent's
 * environment.
 */
#include "framework/plugins/child_process.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>

extern char** environ;

namespace fw {

Result<int> run_program(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> texts;
    texts.push_back(program);
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno, hence strerror(spawned).
    int spawned = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return fail(fmt::format("cannot start {}: {}", program, std::strerror(spawned)));

    int status = 0;
    // Retries a wait that a signal interrupts; any other wait error is reported as a failure.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return fail(fmt::format("cannot wait for {}: {}", program, std::strerror(errno)));
    }
    if (WIFSIGNALED(status))
        return fail(fmt::format("{} was ended by signal {}", program, WTERMSIG(status)));
    return WEXITSTATUS(status);
}

}  // namespace fw
