/*
 * Starts a child whose output goes to a pipe and scans that pipe for marker lines. Bytes pile up
 * in m_output, and m_scanned marks where the next unexamined line starts, so a line passed over by
 * one wait is not seen by a later one. The destructor stops the child before closing the read end.
 */
#include "bench/whole_process/watched_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zelv::bench {

fw::Result<WatchedProcess> WatchedProcess::start(const peers::ChildOptions& options) {
    int fds[2];
    // O_CLOEXEC keeps both ends from surviving an exec of the parent or of other programs it
    // spawns.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return fw::fail("cannot make a pipe for the program's output");
    // The child opens the pipe's write end anew through /proc before it runs the
    // program, so the descriptor it inherits for a moment needs no other handling.
    auto with_pipe = options;
    with_pipe.output_file = "/proc/self/fd/" + std::to_string(fds[1]);
    auto process = peers::ChildProcess::start(with_pipe);
    // Closing the parent's copy of the write end lets read report end-of-file once the child is
    // gone, instead of waiting on our own descriptor.
    close(fds[1]);
    if (!process) {
        close(fds[0]);
        return std::move(process).take_failure();
    }
    return WatchedProcess(std::move(*process), fds[0]);
}

WatchedProcess::WatchedProcess(WatchedProcess&& other) noexcept
    : m_process(std::move(other.m_process)), m_fd(other.m_fd), m_output(std::move(other.m_output)),
      m_scanned(other.m_scanned) {
    // The moved-from object gets -1 so its destructor leaves the descriptor now owned here open.
    other.m_fd = -1;
}

WatchedProcess::~WatchedProcess() {
    m_process.stop();
    if (m_fd >= 0)
        close(m_fd);
}

fw::Result<std::string> WatchedProcess::wait_for_line(std::string_view marker, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A trailing partial line stays unscanned until its newline arrives.
        for (auto end = m_output.find('\n', m_scanned); end != std::string::npos; end = m_output.find('\n', m_scanned)) {
            std::string line = m_output.substr(m_scanned, end - m_scanned);
            m_scanned = end + 1;
            if (line.find(marker) != std::string::npos)
                return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return fw::fail("no line with \"" + std::string(marker) + "\" in time");
        pollfd entry{m_fd, POLLIN, 0};
        // A poll timeout or interruption loops back; the next pass recomputes the time left and
        // fails once it reaches zero.
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t count = read(m_fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero bytes means every write end is closed.
        if (count <= 0)
            return fw::fail("the program closed its output before a line with \"" + std::string(marker) + "\"");
        m_output.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace zelv::bench
