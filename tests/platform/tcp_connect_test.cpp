#include "src/platform/tcp_connect.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "tests/peers/tcp_listeners.hpp"

namespace zelv::platform {
namespace {

using namespace std::chrono_literals;

SocketAddress loopback(std::uint16_t port) { return *parse_socket_address("127.0.0.1:" + std::to_string(port)); }

TEST(ConnectWithTimeout, GivesABlockingSocketWithoutASendLimit) {
    peers::CountingListener listener("127.0.0.1");
    auto connected = connect_with_timeout(loopback(listener.port()), 2s);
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
    peers::ClosedPort closed;
    auto connected = connect_with_timeout(loopback(closed.port()), 2s);
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error(), "Connection refused (os error 111)");
}

// A full accept queue drops the next SYN, as a host that does not answer would.
TEST(ConnectWithTimeout, AConnectThatIsNotAnsweredEndsAtTheTimeOut) {
    peers::FullBacklogListener listener("127.0.0.1");
    auto unanswered = connect_with_timeout(loopback(listener.port()), 200ms);
    ASSERT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error(), connect_timed_out_text);
}

}  // namespace
}  // namespace zelv::platform
