#pragma once
// Secrets too long to guess, from the system's own random source.

#include <cstdint>
#include <span>
#include <string>

#include "framework/base/result.hpp"

namespace fw {

// Fills `bytes` from the kernel's random source (getrandom without flags). Early in
// boot, before that source has been seeded, it waits: it never falls back to a weaker
// generator. The failure text names the system's error (a sandbox that refuses the call).
Status random_bytes(std::span<std::uint8_t> bytes);

// 128 random bits as 32 lowercase hex digits.
Result<std::string> random_token();

}  // namespace fw
