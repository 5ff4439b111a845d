#pragma once
// Secrets too long to guess, from the system's own random source.

#include <string>

#include "framework/base/result.hpp"

namespace fw {

// 128 random bits as 32 lowercase hex digits.
Result<std::string> random_token();

}  // namespace fw
