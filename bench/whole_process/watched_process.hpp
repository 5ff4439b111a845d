#pragma once
// A program that a benchmark starts and whose standard output it reads line by line,
// to learn the moment the program reports a milestone.

#include <chrono>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"
#include "tests/peers/child_process.hpp"

namespace zelv::bench {

class WatchedProcess {
public:
    // Starts the program with its standard output and error on a pipe of ours.
    static fw::Result<WatchedProcess> start(const peers::ChildOptions& options);

    WatchedProcess(WatchedProcess&& other) noexcept;
    WatchedProcess& operator=(WatchedProcess&&) = delete;
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;
    // Ends the program (SIGTERM, then SIGKILL after a grace period) and reaps it.
    ~WatchedProcess();

    pid_t pid() const { return m_process.pid(); }
    // Reads until a line containing `marker` arrives and gives that line; fails when
    // the program closes its output first or the time runs out.
    fw::Result<std::string> wait_for_line(std::string_view marker, std::chrono::milliseconds timeout);
    // Everything read so far, for a failure's report.
    const std::string& output() const { return m_output; }
    void stop() { m_process.stop(); }

private:
    WatchedProcess(peers::ChildProcess process, int fd) : m_process(std::move(process)), m_fd(fd) {}

    peers::ChildProcess m_process;
    int m_fd = -1;
    std::string m_output;
    std::size_t m_scanned = 0;  // Where the next unread line starts in m_output.
};

}  // namespace zelv::bench
