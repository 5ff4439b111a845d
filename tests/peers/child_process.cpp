/*
 * Starts a program as a child, optionally with an output file and kept descriptors, and owns its
 * pid until the child is reaped. stop, the destructor, move-assignment and a successful
 * wait_for_end each clear the pid to -1, so no later call signals or waits on it again. Waiting
 * polls waitpid with WNOHANG through wait_until, so each wait is bounded except the last blocking
 * one after SIGKILL.
 */
#include "tests/peers/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tests/peers/spawn.hpp"
#include "tests/peers/wait_until.hpp"

namespace zelv::peers {
namespace {

// This is how long stop lets a child handle SIGTERM before it sends SIGKILL.
constexpr auto stop_grace = std::chrono::seconds(5);

bool reaped(pid_t pid) {
    int status = 0;
    // This is true only once the child has ended and been reaped here; while it still runs,
    // waitpid returns 0.
    return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

fw::Result<ChildProcess> ChildProcess::start(const ChildOptions& options) {
    std::vector<FdMapping> fds;
    int output = -1;
    if (!options.output_file.empty()) {
        // O_APPEND lets several children share one log file, and O_CLOEXEC keeps this descriptor
        // out of any other child. The mappings below give it to this child as both stdout and
        // stderr.
        output = open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (output < 0) {
            return fw::fail("cannot open " + options.output_file + ": " + std::strerror(errno));
        }
        fds.push_back({output, STDOUT_FILENO});
        fds.push_back({output, STDERR_FILENO});
    }
    for (int fd : options.inherited_fds) {
        // Each kept descriptor keeps its own number in the child.
        fds.push_back({fd, fd});
    }
    auto pid = spawn_program(options.argv, options.env, fds, options.working_directory);
    if (output >= 0) {
        // The parent's copy is closed whether or not the spawn worked.
        close(output);
    }
    if (!pid) {
        return std::move(pid).take_failure();
    }
    return ChildProcess(*pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : m_pid(other.m_pid) { other.m_pid = -1; }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The process this object held is stopped first, so it is not left running unowned when
        // the pid is overwritten.
        stop();
        m_pid = other.m_pid;
        other.m_pid = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::stop() {
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGTERM);
    // Both paths reap the child, so no zombie is left behind.
    if (!wait_until(stop_grace, [this] { return reaped(m_pid); })) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    const auto ended = wait_for_end(timeout);
    if (!ended || ended->way != fw::ExitStatus::Way::Exited) {
        return std::nullopt;
    }
    return ended->number;
}

std::optional<fw::ExitStatus> ChildProcess::wait_for_end(std::chrono::milliseconds timeout) {
    int status = 0;
    // A cleared pid (already reaped, or moved from) returns none at once without waiting.
    const bool ended = m_pid > 0 && wait_until(timeout, [&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; });
    if (!ended) {
        return std::nullopt;
    }
    // The child is already reaped, so clearing the pid makes a later stop or destructor do
    // nothing.
    m_pid = -1;
    if (WIFSIGNALED(status)) {
        return fw::ExitStatus::killed(WTERMSIG(status));
    }
    return fw::ExitStatus::exited(WEXITSTATUS(status));
}

}  // namespace zelv::peers
