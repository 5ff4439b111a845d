/*
 * Wraps Unix stream sockets named in the abstract namespace. abstract_address and new_socket feed
 * both connect_local_socket and listen_local_socket, which return none for the expected "nobody
 * listens" and "already held" outcomes and fail only on other errors. The remaining calls act on
 * the descriptors these return. The accept, send and receive loops retry EINTR, and the send and
 * receive loops also carry on after partial transfers.
 */
#include "framework/os/local_socket.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "framework/os/os_error.hpp"

namespace fw {

namespace {

// The zeroed storage keeps sun_path[0] at NUL. The length counts only the bytes in use, because an
// abstract name has no terminator and the length alone ends it.
struct Address {
    sockaddr_un storage{};
    socklen_t length = 0;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

Result<Address> abstract_address(std::string_view name) {
    // A name over the limit fails before any socket is made.
    if (name.size() > local_socket_name_limit())
        return fail(os_error_text(ENAMETOOLONG));
    Address address;
    address.storage.sun_family = AF_UNIX;
    // The leading NUL puts the name in the abstract namespace.
    std::memcpy(address.storage.sun_path + 1, name.data(), name.size());
    // With sun_path at offset 2 as on Linux, the name "app" gives 2 + 1 + 3 = 6.
    address.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return address;
}

Result<UniqueFd> new_socket() {
    // Setting close-on-exec at creation leaves no moment in which another thread's exec could
    // inherit the descriptor.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return fail(last_os_error_text());
    return fd;
}

}  // namespace

// sun_path holds 108 bytes, the leading NUL of the abstract namespace included.
std::size_t local_socket_name_limit() { return sizeof(sockaddr_un::sun_path) - 1; }

Result<std::optional<UniqueFd>> connect_local_socket(std::string_view name) {
    const auto address = FW_TRY(abstract_address(name));
    auto fd = FW_TRY(new_socket());
    if (::connect(fd.get(), address.get(), address.length) == 0)
        return std::optional<UniqueFd>(std::move(fd));
    // EAGAIN: the listener's queue is full, or it sits between bind and listen.
    if (errno == ECONNREFUSED || errno == ENOENT || errno == EAGAIN)
        return std::optional<UniqueFd>();
    return fail(last_os_error_text());
}

Result<std::optional<UniqueFd>> listen_local_socket(std::string_view name) {
    const auto address = FW_TRY(abstract_address(name));
    auto fd = FW_TRY(new_socket());
    if (::bind(fd.get(), address.get(), address.length) != 0) {
        // EADDRINUSE means a live listener already holds the name; that outcome is none, not a
        // failure.
        if (errno == EADDRINUSE)
            return std::optional<UniqueFd>();
        return fail(last_os_error_text());
    }
    if (::listen(fd.get(), SOMAXCONN) != 0)
        return fail(last_os_error_text());
    return std::optional<UniqueFd>(std::move(fd));
}

Result<UniqueFd> accept_local_connection(int listener) {
    while (true) {
        // The peer's address is not requested because an abstract peer has none worth reading.
        UniqueFd connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (connection)
            return connection;
        if (errno != EINTR && errno != ECONNABORTED)
            return fail(last_os_error_text());
    }
}

// Only shuts the socket down to wake accept; the descriptor stays open for its owner to close.
void stop_listening(int listener) { ::shutdown(listener, SHUT_RDWR); }

void limit_waits(int connection, std::chrono::seconds limit) {
    // Whole seconds only; a limit of zero means no limit at all. A send or receive that times out
    // fails with EAGAIN, which send_all and receive_exactly report as a failure.
    const timeval timeout{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

uid_t this_user() { return ::getuid(); }

Result<uid_t> peer_user(int connection) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // SO_PEERCRED reports the credentials the peer had when it connected, not its current ones.
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return fail(last_os_error_text());
    return credentials.uid;
}

Status send_all(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a peer that has gone gives EPIPE, not a process-ending SIGPIPE.
        const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            return fail(last_os_error_text());
        // A short send leaves the rest to be sent on the next pass.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return ok();
}

Status receive_exactly(int connection, std::span<char> buffer) {
    while (!buffer.empty()) {
        const ssize_t got = ::recv(connection, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        // A return of 0 is an orderly close; whatever arrived earlier stays at the front of the
        // buffer.
        if (got == 0)
            return fail(std::string(connection_closed_text));
        if (got < 0)
            return fail(last_os_error_text());
        buffer = buffer.subspan(static_cast<std::size_t>(got));
    }
    return ok();
}

}  // namespace fw
