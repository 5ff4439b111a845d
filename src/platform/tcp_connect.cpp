#include "src/platform/tcp_connect.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>

#include "framework/os/os_error.hpp"

namespace zelv::platform {
namespace {

// Zero (no limit) is what later reads and writes of the connection expect.
fw::Status set_send_timeout(int fd, std::chrono::microseconds timeout) {
    const timeval limit{.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000),
                        .tv_usec = static_cast<suseconds_t>(timeout.count() % 1'000'000)};
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) < 0)
        return fw::fail(fw::last_os_error_text());
    return fw::ok();
}

// Waits until the connect in progress on `fd` has ended.
fw::Status wait_for_connect(int fd, std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return fw::fail(connect_timed_out_text);
        pollfd entry{.fd = fd, .events = POLLOUT, .revents = 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return fw::fail(fw::last_os_error_text());
        }
        if (ready == 0)
            return fw::fail(connect_timed_out_text);
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
            return fw::fail(fw::last_os_error_text());
        if (error != 0)
            return fw::fail(fw::os_error_text(error));
        return fw::ok();
    }
}

}  // namespace

fw::Result<fw::UniqueFd> connect_with_timeout(const SocketAddress& address, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    fw::UniqueFd socket_fd(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket_fd)
        return fw::fail(fw::last_os_error_text());
    // A blocking connect that the send time-out bounds: a refusal is then known from
    // the connect itself, with no poll, which a scan of 254 hosts notices. Zero would
    // mean no limit, so the shortest limit is one microsecond.
    FW_TRY(set_send_timeout(socket_fd.get(), std::max<std::chrono::microseconds>(timeout, std::chrono::microseconds(1))));
    if (::connect(socket_fd.get(), address.get(), address.length) < 0) {
        if (errno == EINPROGRESS)  // The time-out passed first.
            return fw::fail(connect_timed_out_text);
        if (errno != EINTR)
            return fw::fail(fw::last_os_error_text());
        // Interrupted by a signal: the connect goes on, and is waited for.
        FW_TRY(wait_for_connect(socket_fd.get(), deadline));
    }
    FW_TRY(set_send_timeout(socket_fd.get(), std::chrono::microseconds(0)));
    return socket_fd;
}

}  // namespace zelv::platform
