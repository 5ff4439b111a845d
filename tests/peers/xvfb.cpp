/*
 * Starts Xvfb on a display it picks itself and learns that display through -displayfd. The write
 * end of a pipe is handed to the child, and the number Xvfb writes there once it accepts clients
 * becomes ":N". The parent closes its own copy of the write end at once, so a read that returns
 * zero means Xvfb ended. Both `environment` and `xdotool` target that display.
 */
#include "tests/peers/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

#include "tests/peers/captured_run.hpp"

namespace zelv::peers {
namespace {

constexpr auto ready_timeout = std::chrono::seconds(15);

// Reads the display number that Xvfb writes, once it is ready, to the descriptor it was given.
fw::Result<std::string> read_display_number(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + ready_timeout;
    // Reads until a newline because the number can arrive split across reads: "1" and then "0\n"
    // give "10".
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return fw::fail("Xvfb did not get ready in time");
        }
        pollfd entry{fd, POLLIN, 0};
        // A poll that times out or is interrupted loops back, and the remaining time then decides
        // whether to give up.
        if (poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[32];
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            return fw::fail("Xvfb ended before it was ready");
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text.substr(0, text.find('\n'));
}

}  // namespace

fw::Result<Xvfb> Xvfb::start() {
    int fds[2];
    // O_CLOEXEC keeps the pipe out of other children; only fds[1] is handed on, and explicitly.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return fw::fail("cannot make a pipe for Xvfb");
    }
    auto process = ChildProcess::start({.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                                 "-screen", "0", "1280x1024x24"},
                                        .inherited_fds = {fds[1]}});
    close(fds[1]);
    if (!process) {
        close(fds[0]);
        return std::move(process).take_failure();
    }
    auto number = read_display_number(fds[0]);
    close(fds[0]);
    if (!number) {
        return std::move(number).take_failure();
    }
    return Xvfb(std::move(*process), ":" + *number);
}

std::map<std::string, std::string> Xvfb::environment() const {
    return {{"DISPLAY", m_display}, {"NO_AT_BRIDGE", "1"}};
}

void Xvfb::kill() {
    ::kill(m_process.pid(), SIGKILL);
    (void)m_process.wait_for_end(std::chrono::seconds(10));
}

std::string Xvfb::xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), "xdotool");
    return run_captured(args, environment()).out;
}

}  // namespace zelv::peers
