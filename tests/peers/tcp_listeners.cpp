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

// Each capture and each release computes one deadline from this before its loop, so it bounds all
// of their connections together, not each one.
constexpr int capture_deadline_ms = 30000;

struct LoopbackAddress {
    // Large enough for either family; length tells bind, connect and getsockname how much of it is
    // used.
    sockaddr_storage storage{};
    socklen_t length = 0;

    sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// A host of 127.0.0.0/8, or ::1; anything else is refused, so that no test reaches
// beyond this machine.
LoopbackAddress loopback_address(const std::string& text, std::uint16_t port) {
    LoopbackAddress address;
    if (text == "::1") {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        v6->sin6_addr = in6addr_loopback;
        address.length = sizeof(sockaddr_in6);
        return address;
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) != 1 || (ntohl(v4->sin_addr.s_addr) >> 24) != 127)
        throw std::runtime_error("not a loopback address: " + text);
    address.length = sizeof(sockaddr_in);
    return address;
}

std::uint16_t port_of(const LoopbackAddress& address) {
    return address.storage.ss_family == AF_INET6
               ? ntohs(reinterpret_cast<const sockaddr_in6*>(&address.storage)->sin6_port)
               : ntohs(reinterpret_cast<const sockaddr_in*>(&address.storage)->sin_port);
}

// A socket bound to the loopback address at the port (a free one for 0), which is
// then left in `port`; `receive_buffer` > 0 sets SO_RCVBUF first, so that
// connections accepted from it inherit the size.
int bind_loopback(std::uint16_t& port, int receive_buffer = 0, const std::string& host = "127.0.0.1") {
    LoopbackAddress address = loopback_address(host, port);
    const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    if (receive_buffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    if (::bind(fd, address.get(), address.length) < 0) {
        ::close(fd);
        throw std::runtime_error("bind failed: " + host + " port " + std::to_string(port));
    }
    // For port 0 the kernel picks the port at bind; getsockname writes it back into address, and
    // port_of decodes it for the caller.
    getsockname(fd, address.get(), &address.length);
    port = port_of(address);
    return fd;
}

// Starts a connect to the address; whether it completed within `wait_ms`. The
// socket is left in `fd` either way.
bool connects_within(const LoopbackAddress& address, int wait_ms, int& fd) {
    fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    // A non-blocking connect on loopback may complete at once.
    if (::connect(fd, address.get(), address.length) == 0)
        return true;
    if (errno != EINPROGRESS)
        throw std::runtime_error("connect failed");
    pollfd entry{fd, POLLOUT, 0};
    // A timeout is how a connect stuck on a full queue shows; the caller still owns fd then and
    // must close it.
    if (poll(&entry, 1, wait_ms) != 1)
        return false;
    int error = 0;
    socklen_t length = sizeof error;
    // Writability after a non-blocking connect also follows a failed one; SO_ERROR tells them
    // apart.
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0)
        throw std::runtime_error("connect refused");
    return true;
}

// Waits for `fd` to become readable or the stop pipe to be written; false on stop or deadline.
bool wait_readable(int fd, int stop_fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // poll skips a negative descriptor, which is how a stop_fd of -1 means no stop pipe.
        pollfd entries[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        const int ready = poll(entries, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // Any event on the stop pipe wins, even when fd is ready as well; a poll error other than
        // EINTR ends the wait like a stop.
        if (ready <= 0 || entries[1].revents != 0)
            return false;
        return true;
    }
}

// Appends what the connection sends until its peer closes it; stops early on the stop
// pipe (none for -1) or the deadline.
void read_to_end(int connection, int stop_fd, std::chrono::steady_clock::time_point deadline,
                 std::vector<std::uint8_t>& bytes) {
    std::uint8_t buffer[65536];
    while (wait_readable(connection, stop_fd, deadline)) {
        const ssize_t count = ::read(connection, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // 0 means the peer closed; a read error other than EINTR ends the read too.
        if (count <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
}

}  // namespace

CaptureListener::CaptureListener(int connections, const std::string& address) : m_connections(connections) {
    m_listen_fd = bind_loopback(m_port, 0, address);
    // A backlog of 4 lets later connections queue while the thread still reads an earlier one.
    if (::listen(m_listen_fd, 4) < 0 || pipe2(m_stop_pipe, O_CLOEXEC) < 0)
        throw std::runtime_error("listen failed");
    // Started last, once the socket and the pipe exist, because capture() uses both.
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
    // Joined on the first call only; later calls and the destructor see the thread already joined
    // and m_bytes no longer written.
    if (m_thread.joinable())
        m_thread.join();
    return m_bytes;
}

void CaptureListener::capture() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(capture_deadline_ms);
    for (int accepted = 0; accepted < m_connections; ++accepted) {
        if (!wait_readable(m_listen_fd, m_stop_pipe[0], deadline))
            return;
        // accept4 sets close-on-exec at accept, so spawned children never inherit the connection.
        const int connection = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        read_to_end(connection, m_stop_pipe[0], deadline, m_bytes);
        ::close(connection);
    }
}

StalledListener::StalledListener() {
    // Backlog 1 and a 1024-byte receive buffer keep small what the kernel takes in for a
    // connection nobody accepts.
    m_listen_fd = bind_loopback(m_port, 1024);
    if (::listen(m_listen_fd, 1) < 0)
        throw std::runtime_error("listen failed");
}

StalledListener::~StalledListener() { ::close(m_listen_fd); }

HeldListener::HeldListener(const std::string& address) {
    m_listen_fd = bind_loopback(m_port, 1024, address);
    // Non-blocking, so connections() drains the queue and returns instead of blocking in accept.
    if (::listen(m_listen_fd, 64) < 0 || fcntl(m_listen_fd, F_SETFL, O_NONBLOCK) < 0)
        throw std::runtime_error("listen failed");
}

HeldListener::~HeldListener() {
    for (int fd : m_held)
        ::close(fd);
    ::close(m_listen_fd);
}

int HeldListener::connections() {
    for (;;) {
        const int connection = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return static_cast<int>(m_held.size());
        m_held.push_back(connection);
    }
}

std::vector<std::uint8_t> HeldListener::release_and_receive(int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(capture_deadline_ms);
    std::vector<std::uint8_t> bytes;
    const int never = -1;
    for (int index = 0; index < count; ++index) {
        // Drains the queue, then polls the listener until connection index is held; with one held
        // and count 2, it reads index 0, then waits here for a second connect.
        while (connections() <= index)
            if (!wait_readable(m_listen_fd, never, deadline))
                return bytes;
        const int connection = m_held[static_cast<std::size_t>(index)];
        // Read at loopback speed from now on.
        const int released_buffer = 4 * 1024 * 1024;
        setsockopt(connection, SOL_SOCKET, SO_RCVBUF, &released_buffer, sizeof released_buffer);
        read_to_end(connection, never, deadline, bytes);
    }
    return bytes;
}

ClosedPort::ClosedPort() { m_fd = bind_loopback(m_port); }

ClosedPort::~ClosedPort() { ::close(m_fd); }

CountingListener::CountingListener(const std::string& address, std::uint16_t port) : m_port(port) {
    m_listen_fd = bind_loopback(m_port, 0, address);
    // Non-blocking, so that counting ends when the queue is empty.
    if (::listen(m_listen_fd, 64) < 0 || fcntl(m_listen_fd, F_SETFL, O_NONBLOCK) < 0)
        throw std::runtime_error("listen failed");
}

CountingListener::~CountingListener() { ::close(m_listen_fd); }

// Every connection is closed as soon as it is accepted, so each call counts only what queued after
// the previous one.
int CountingListener::take_connections() {
    int count = 0;
    for (;;) {
        const int connection = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return count;
        ::close(connection);
        ++count;
    }
}

FullBacklogListener::FullBacklogListener(const std::string& address, std::uint16_t port) : m_port(port) {
    m_listen_fd = bind_loopback(m_port, 0, address);
    // A backlog of 0 holds one connection; the kernel then drops further SYNs, so
    // their connects keep retrying.
    if (::listen(m_listen_fd, 0) < 0)
        throw std::runtime_error("listen failed");
    // The address and port just bound, resolved again as the target of the filling connects.
    const LoopbackAddress target = loopback_address(address, m_port);
    // Connect until one hangs, so the queue is known to be full.
    for (int attempt = 0; attempt < 64; ++attempt) {
        int fd = -1;
        // 50 ms per attempt; the first connect that does not complete in that time shows the queue
        // is full, and every completed one stays in m_queued until destruction.
        const bool connected = connects_within(target, 50, fd);
        if (!connected) {
            ::close(fd);
            return;
        }
        m_queued.push_back(fd);
    }
    // 64 connects completed without one hanging.
    throw std::runtime_error("the accept queue of " + address + " never filled");
}

FullBacklogListener::~FullBacklogListener() {
    for (int fd : m_queued)
        ::close(fd);
    ::close(m_listen_fd);
}

}  // namespace zelv::peers
