#pragma once
// Stream connections between processes of this machine, under a name that no file
// holds: the name goes with the last descriptor that holds it, so a crash leaves
// nothing behind (on Linux, the abstract namespace of Unix sockets). Every descriptor
// is close-on-exec. Failure texts are the system's description of the error.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "framework/base/result.hpp"
#include "framework/os/unique_fd.hpp"

namespace fw {

// The longest name a local socket may have, in bytes.
std::size_t local_socket_name_limit();

// A connection to the listener that holds `name`; none when no one listens there.
Result<std::optional<UniqueFd>> connect_local_socket(std::string_view name);

// A listener that holds `name`; none when another one holds it already.
Result<std::optional<UniqueFd>> listen_local_socket(std::string_view name);

// The next connection to `listener`, waiting for one. A connection that went before it
// was taken is skipped.
Result<UniqueFd> accept_local_connection(int listener);

// Wakes a thread blocked in accept_local_connection on `listener`, which then fails.
void stop_listening(int listener);

// Neither a send nor a receive on the connection waits longer than `limit`.
void limit_waits(int connection, std::chrono::seconds limit);

// The user that runs this process, and the one that ran the process at the other end
// of a connection when it connected.
uid_t this_user();
Result<uid_t> peer_user(int connection);

// Sends every byte. A peer that has gone is a failure, not a signal to the process.
Status send_all(int connection, std::string_view bytes);

// Fills `buffer` whole; fails with connection_closed_text when the peer ends first.
Status receive_exactly(int connection, std::span<char> buffer);

inline constexpr std::string_view connection_closed_text = "the other side closed the connection";

}  // namespace fw
