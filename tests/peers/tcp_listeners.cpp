#include "tests/peers/tcp_listeners.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace zelv::peers {
namespace {

constexpr int capture_deadline_ms = 30000;

// A loopback socket bound to a free port; `receive_buffer` > 0 sets SO_RCVBUF first,
// so that connections accepted from it inherit the size.
int bind_loopback(std::uint16_t& port, int receive_buffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    if (receive_buffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Waits for `fd` to become readable or the stop pipe to be written; false on stop or deadline.
bool wait_readable(int fd, int stop_fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd entries[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        const int ready = poll(entries, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || entries[1].revents != 0)
            return false;
        return true;
    }
}

}  // namespace

CaptureListener::CaptureListener() {
    m_listen_fd = bind_loopback(m_port);
    if (::listen(m_listen_fd, 4) < 0 || pipe2(m_stop_pipe, O_CLOEXEC) < 0)
        throw std::runtime_error("listen failed");
    m_thread = std::thread([this] { capture(); });
}

CaptureListener::~CaptureListener() {
    if (m_thread.joinable()) {
        (void)!::write(m_stop_pipe[1], "x", 1);
        m_thread.join();
    }
    ::close(m_stop_pipe[0]);
    ::close(m_stop_pipe[1]);
    ::close(m_listen_fd);
}

std::vector<std::uint8_t> CaptureListener::received() {
    if (m_thread.joinable())
        m_thread.join();
    return m_bytes;
}

void CaptureListener::capture() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(capture_deadline_ms);
    if (!wait_readable(m_listen_fd, m_stop_pipe[0], deadline))
        return;
    const int connection = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return;
    std::uint8_t buffer[65536];
    while (wait_readable(connection, m_stop_pipe[0], deadline)) {
        const ssize_t count = ::read(connection, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        m_bytes.insert(m_bytes.end(), buffer, buffer + count);
    }
    ::close(connection);
}

StalledListener::StalledListener() {
    m_listen_fd = bind_loopback(m_port, 1024);
    if (::listen(m_listen_fd, 1) < 0)
        throw std::runtime_error("listen failed");
}

StalledListener::~StalledListener() { ::close(m_listen_fd); }

ClosedPort::ClosedPort() { m_fd = bind_loopback(m_port); }

ClosedPort::~ClosedPort() { ::close(m_fd); }

}  // namespace zelv::peers
