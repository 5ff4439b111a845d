#pragma once
// A TCP connect that gives up after a time-out instead of the system's minutes.

#include <chrono>
#include <string_view>

#include "framework/base/result.hpp"
#include "src/platform/socket_address.hpp"
#include "framework/os/unique_fd.hpp"

namespace zelv::platform {

// The I/O layer's own text for a connect that ran out of time.
inline constexpr std::string_view connect_timed_out_text = "connection timed out";

// Gives a connected, blocking stream socket. The failure text is the system's
// description of the error, or `connect_timed_out_text`.
fw::Result<fw::UniqueFd> connect_with_timeout(const SocketAddress& address, std::chrono::milliseconds timeout);

}  // namespace zelv::platform
