#include "src/google_auth/listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include <fmt/format.h>

#include "framework/base/utf8.hpp"
#include "framework/os/os_error.hpp"
#include "src/google_auth/query.hpp"

namespace zelv {

namespace {

constexpr std::string_view accept_failed = "Bağlantı kabul hatası: {}";
constexpr std::string_view read_failed = "HTTP isteği okunamadı: {}";
constexpr std::string_view no_code = "Yetkilendirme kodu bulunamadı: {}";
constexpr std::string_view gave_up = "Tarayıcıdan yönlendirme beklenirken süre doldu; giriş akışı sonlandırıldı.";
constexpr std::string_view line_too_long = "istek satırı {} baytı aşıyor";

constexpr std::string_view answer_head =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nConnection: close\r\n\r\n";

using Clock = std::chrono::steady_clock;

// Waits until `fd` is readable or the deadline passes: whether it became readable,
// or the system's error text.
fw::Result<bool> readable_before(int fd, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return fw::fail(fw::last_os_error_text());
    }
}

// Bytes up to and including the first line feed, or to the end of the stream.
fw::Result<std::string> read_request_line(int connection, Clock::time_point deadline) {
    std::string line;
    char buffer[1024];
    while (line.find('\n') == std::string::npos) {
        if (line.size() > oauth_request_line_limit)
            return fw::fail(fmt::format(read_failed,
                                        fmt::format(line_too_long, oauth_request_line_limit)));
        auto readable = readable_before(connection, deadline);
        if (!readable)
            return fw::fail(fmt::format(read_failed, readable.error()));
        if (!*readable)
            return fw::fail(std::string(gave_up));
        const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return fw::fail(fmt::format(read_failed, fw::last_os_error_text()));
        }
        if (received == 0)
            return line;
        line.append(buffer, static_cast<std::size_t>(received));
    }
    line.resize(line.find('\n') + 1);  // Nothing after the request line is used.
    if (line.size() > oauth_request_line_limit)
        return fw::fail(fmt::format(read_failed,
                                    fmt::format(line_too_long, oauth_request_line_limit)));
    return line;
}

constexpr auto drain_wait = std::chrono::seconds(1);

// The browser's answer; a peer that has gone away is no failure of the flow.
void send_ignoring_failure(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL: a peer that has gone gives EPIPE, not a process-ending SIGPIPE.
        const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// Closing with request headers still unread would reset the connection, and a
// browser may then drop the page it has already received: end our side, then take
// what the browser still sends until it closes or a moment has passed.
void finish_answer(int connection) {
    ::shutdown(connection, SHUT_WR);
    const auto deadline = Clock::now() + drain_wait;
    char buffer[1024];
    while (true) {
        auto readable = readable_before(connection, deadline);
        if (!readable || !*readable)
            return;
        const ssize_t received = ::recv(connection, buffer, sizeof buffer, 0);
        if (received == 0 || (received < 0 && errno != EINTR))
            return;
    }
}

}  // namespace

fw::Result<OAuthListener> bind_oauth_listener(std::uint16_t port) {
    // Non-blocking, so that a connection gone between poll and accept cannot hold the accept.
    fw::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket)
        return fw::fail(fw::last_os_error_text());
    // A port left in TIME_WAIT by the previous flow may be bound again; a listener
    // still bound to it is refused all the same.
    const int yes = 1;
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) < 0)
        return fw::fail(fw::last_os_error_text());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(socket.get(), SOMAXCONN) < 0)
        return fw::fail(fw::last_os_error_text());
    return OAuthListener{std::move(socket)};
}

fw::Result<std::string> wait_for_oauth_code(const OAuthListener& listener, std::string_view page, std::string_view state) {
    const auto deadline = Clock::now() + listener.give_up_after;
    fw::UniqueFd connection;
    while (!connection) {
        auto readable = readable_before(listener.socket.get(), deadline);
        if (!readable)
            return fw::fail(fmt::format(accept_failed, readable.error()));
        if (!*readable)
            return fw::fail(std::string(gave_up));
        connection.reset(::accept4(listener.socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // A connection that went away before it was accepted leaves nothing to take.
        if (!connection && errno != EINTR && errno != ECONNABORTED && errno != EAGAIN)
            return fw::fail(fmt::format(accept_failed, fw::last_os_error_text()));
    }
    const std::string line = FW_TRY(read_request_line(connection.get(), deadline));
    if (!fw::is_utf8(line))
        return fw::fail(fmt::format(read_failed, fw::not_utf8_text));
    auto code = code_from_request_line(line, state);
    if (!code)
        return fw::fail(fmt::format(no_code, line));
    send_ignoring_failure(connection.get(), fmt::format(answer_head, page.size()));
    send_ignoring_failure(connection.get(), page);
    finish_answer(connection.get());
    return std::move(*code);
}

}  // namespace zelv
