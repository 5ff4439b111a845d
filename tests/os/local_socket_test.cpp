/*
 * Checks local sockets reached by name: a name has at most one listener, a connection carries
 * bytes both ways and tells the peer's user, a blocked accept wakes when listening stops, and
 * names past the namespace's limit are refused. Listening and connecting give a result holding an
 * optional descriptor, so a failure is an error text while a name nobody listens on, or one
 * already held, is an empty value. Each test takes its name from unique_name.
 */
#include "framework/os/local_socket.hpp"

#include <unistd.h>

#include <array>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace fw {
namespace {

// A name of this process and test alone, so that parallel runs never meet.
std::string unique_name() {
    // The pid keeps processes apart and the test name keeps tests within one run apart.
    return "test.zelv.local-socket/" + std::to_string(::getpid()) + "/" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

TEST(LocalSocket, ANameHasOneListenerAndGoesWithIt) {
    const auto name = unique_name();
    // Connecting to a name nobody listens on is no error, only an empty descriptor.
    auto nobody = connect_local_socket(name);
    ASSERT_TRUE(nobody) << nobody.error();
    EXPECT_FALSE(*nobody);

    auto listener = listen_local_socket(name);
    ASSERT_TRUE(listener) << listener.error();
    ASSERT_TRUE(*listener);
    auto second = listen_local_socket(name);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(*second) << "a held name was taken twice";

    // Resetting the held descriptor gives up the name, so the next listen is expected to get it.
    listener->reset();
    auto after = listen_local_socket(name);
    ASSERT_TRUE(after) << after.error();
    EXPECT_TRUE(*after) << "the name outlived its listener";
}

TEST(LocalSocket, ConnectionCarriesBytesBothWaysAndNamesThePeersUser) {
    const auto name = unique_name();
    auto listener = listen_local_socket(name);
    ASSERT_TRUE(listener && *listener);
    auto client = connect_local_socket(name);
    ASSERT_TRUE(client && *client);
    // The client has already connected, so a connection is waiting for this accept.
    auto served = accept_local_connection(listener->value().get());
    ASSERT_TRUE(served) << served.error();

    auto user = peer_user(served->get());
    ASSERT_TRUE(user) << user.error();
    EXPECT_EQ(*user, this_user());

    ASSERT_TRUE(send_all(client->value().get(), "hello"));
    std::array<char, 5> received{};
    // receive_exactly must fill all five bytes of the array for this to pass.
    ASSERT_TRUE(receive_exactly(served->get(), received));
    EXPECT_EQ(std::string(received.data(), received.size()), "hello");

    // The client goes after two of the three bytes that the server waits for.
    ASSERT_TRUE(send_all(client->value().get(), "ab"));
    client->reset();
    std::array<char, 3> cut_short{};
    // Only two of the three bytes arrive before the close, so the read fails with
    // connection_closed_text instead of returning part of the buffer.
    auto incomplete = receive_exactly(served->get(), cut_short);
    ASSERT_FALSE(incomplete);
    EXPECT_EQ(incomplete.error(), connection_closed_text);
    // Sending to a peer that has gone is an error value, not a SIGPIPE.
    auto sent = send_all(served->get(), std::string(1 << 20, 'x'));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "Broken pipe (os error 32)");
}

TEST(LocalSocket, StopListeningWakesABlockedAccept) {
    auto listener = listen_local_socket(unique_name());
    ASSERT_TRUE(listener && *listener);
    const int fd = listener->value().get();
    Result<UniqueFd> accepted = fail("not run");
    std::thread acceptor([&] { accepted = accept_local_connection(fd); });
    // stop_listening may run before or after the thread blocks in accept; either way accept must
    // return with a failure.
    stop_listening(fd);
    // Joining first means accepted is read only after the acceptor thread has written it.
    acceptor.join();
    EXPECT_FALSE(accepted);
}

TEST(LocalSocket, RefusesANameLongerThanTheNamespaceTakes) {
    std::string name = unique_name();
    // resize pads the name with dots to exactly the limit, which still listens; one more dot makes
    // both connect and listen fail with error 36.
    name.resize(local_socket_name_limit(), '.');
    auto longest = listen_local_socket(name);
    ASSERT_TRUE(longest) << longest.error();
    EXPECT_TRUE(*longest);

    name += '.';
    auto connected = connect_local_socket(name);
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error(), "File name too long (os error 36)");
    auto listening = listen_local_socket(name);
    ASSERT_FALSE(listening);
    EXPECT_EQ(listening.error(), "File name too long (os error 36)");
}

}  // namespace
}  // namespace fw
