#pragma once
// A child process that a test starts and always stops.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/result.hpp"
#include "framework/os/child_process.hpp"

namespace zelv::peers {

struct ChildOptions {
    std::vector<std::string> argv;                 // argv[0] is looked up on PATH.
    std::map<std::string, std::string> env;        // Set on top of this process's environment.
    std::string output_file;                        // stdout and stderr go here when given.
    std::vector<int> inherited_fds;                 // Descriptors the child keeps open.
    std::string working_directory;                  // This process's when empty.
};

class ChildProcess {
public:
    static fw::Result<ChildProcess> start(const ChildOptions& options);

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return m_pid; }
    // Asks the child to end (SIGTERM), then kills it if it is still there after a while.
    void stop();

    // Waits for the child to end by itself: its exit code, or none when a signal ended
    // it or it is still running when the time is up.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    // The same, telling an exit from an end by a signal: none only while it still runs.
    std::optional<fw::ExitStatus> wait_for_end(std::chrono::milliseconds timeout);

private:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    pid_t m_pid = -1;
};

}  // namespace zelv::peers
