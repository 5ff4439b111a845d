#pragma once
// A child process that a test starts and always stops.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "framework/base/result.hpp"

namespace zelv::peers {

struct ChildOptions {
    std::vector<std::string> argv;                 // argv[0] is looked up on PATH.
    std::map<std::string, std::string> env;        // Set on top of this process's environment.
    std::string output_file;                        // stdout and stderr go here when given.
    std::vector<int> inherited_fds;                 // Descriptors the child keeps open.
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

private:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}
    pid_t m_pid = -1;
};

}  // namespace zelv::peers
