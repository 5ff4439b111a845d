#pragma once

#include <cstdint>

#include "framework/base/result.hpp"

namespace zelv::peers {

// A TCP port on 127.0.0.1 that was free a moment ago.
fw::Result<std::uint16_t> free_loopback_port();

}  // namespace zelv::peers
