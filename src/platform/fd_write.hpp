#pragma once

#include <cstdint>
#include <span>

#include "framework/base/result.hpp"

namespace zelv::platform {

// Writes every byte, going on after short writes and interruptions. The failure text
// is the system's description of the error.
fw::Status write_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace zelv::platform
