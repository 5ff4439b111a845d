#pragma once

#include <chrono>
#include <cstdint>

namespace zelv::platform {

// Whether 127.0.0.1:port accepts a TCP connection within `timeout`. The connection is
// closed at once: nothing is sent or read.
bool loopback_port_accepts(std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace zelv::platform
