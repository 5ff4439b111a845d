#include "src/platform/tcp_connect.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "tests/peers/loopback.hpp"

namespace zelv::platform {
namespace {

using namespace std::chrono_literals;

// A listening socket on 127.0.0.1 with room for `backlog` connections nobody accepts.
struct Listener {
    explicit Listener(int backlog) : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd.get(), backlog) == 0 &&
            ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    SocketAddress address() const { return *parse_socket_address("127.0.0.1:" + std::to_string(port)); }

    fw::UniqueFd fd;
    std::uint16_t port = 0;
};

TEST(ConnectWithTimeout, GivesABlockingSocketWithoutASendLimit) {
    Listener listener(4);
    ASSERT_NE(listener.port, 0);
    auto connected = connect_with_timeout(listener.address(), 2s);
    ASSERT_TRUE(connected) << connected.error();
    // The transports write to it as to any blocking socket: no time-out of the connect remains.
    EXPECT_EQ(::fcntl(connected->get(), F_GETFL) & O_NONBLOCK, 0);
    timeval limit{.tv_sec = 1, .tv_usec = 1};
    socklen_t length = sizeof limit;
    ASSERT_EQ(::getsockopt(connected->get(), SOL_SOCKET, SO_SNDTIMEO, &limit, &length), 0);
    EXPECT_EQ(limit.tv_sec, 0);
    EXPECT_EQ(limit.tv_usec, 0);
}

TEST(ConnectWithTimeout, ARefusalCarriesTheSystemsText) {
    auto port = peers::free_loopback_port();
    ASSERT_TRUE(port) << port.error();
    auto connected = connect_with_timeout(*parse_socket_address("127.0.0.1:" + std::to_string(*port)), 2s);
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error(), "Connection refused (os error 111)");
}

// A full accept queue drops the next SYN, as a host that does not answer would.
TEST(ConnectWithTimeout, AConnectThatIsNotAnsweredEndsAtTheTimeOut) {
    Listener listener(0);
    ASSERT_NE(listener.port, 0);
    auto queued = connect_with_timeout(listener.address(), 2s);
    ASSERT_TRUE(queued) << queued.error();
    auto unanswered = connect_with_timeout(listener.address(), 200ms);
    ASSERT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error(), connect_timed_out_text);
}

}  // namespace
}  // namespace zelv::platform
