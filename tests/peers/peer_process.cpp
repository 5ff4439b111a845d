/*
 * Starts helper programs with posix_spawnp and reaps them. PeerProcess holds one child's pid from
 * construction until stop, which its destructor also calls. run_to_end spawns a child and blocks
 * until it has its exit status. Both go through spawn, which builds argv and the environment as
 * null-terminated arrays of pointers into the caller's strings.
 */
#include "tests/peers/peer_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace test_peers {
namespace {

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    // posix_spawnp needs each array to end with a null pointer, and it searches PATH for the name
    // in args[0].
    args.push_back(nullptr);
    std::vector<char*> env;
    // The child gets the current environment, with extra_env's entries after it.
    for (char** entry = environ; *entry != nullptr; ++entry)
        env.push_back(*entry);
    for (const auto& entry : extra_env)
        env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0)
        throw std::runtime_error("cannot start " + argv.front());
    return pid;
}

}  // namespace

PeerProcess::PeerProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env)
    : m_pid(spawn(argv, extra_env)) {}

PeerProcess::~PeerProcess() { stop(); }

void PeerProcess::stop(int grace_ms) {
    // m_pid is -1 once stopped, so a second stop does nothing, such as the destructor's after an
    // explicit one.
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(grace_ms);
    for (;;) {
        // Polls every 10 ms: with the default 5000 ms the child has about 500 checks before
        // SIGKILL.
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
}

int run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    const pid_t pid = spawn(argv, extra_env);
    int status = 0;
    // A wait interrupted by a signal is retried; any other failure gives -1.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace test_peers
