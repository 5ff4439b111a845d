#include "src/platform/tcp_connect.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "framework/os/os_error.hpp"

namespace zelv::platform {
namespace {

fw::Status set_blocking(int fd, bool blocking) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return fw::fail(fw::last_os_error_text());
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (fcntl(fd, F_SETFL, wanted) < 0)
        return fw::fail(fw::last_os_error_text());
    return fw::ok();
}

// Waits until the non-blocking connect in progress on `fd` has ended.
fw::Status wait_for_connect(int fd, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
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
    fw::UniqueFd socket_fd(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket_fd)
        return fw::fail(fw::last_os_error_text());
    if (::connect(socket_fd.get(), address.get(), address.length) < 0) {
        if (errno != EINPROGRESS)
            return fw::fail(fw::last_os_error_text());
        FW_TRY(wait_for_connect(socket_fd.get(), timeout));
    }
    FW_TRY(set_blocking(socket_fd.get(), true));
    return socket_fd;
}

}  // namespace zelv::platform
