#pragma once
// When a stored Drive token stops working, as the RFC 3339 text the API service reads.

#include <chrono>
#include <cstdint>
#include <string>

#include "framework/base/result.hpp"

namespace zelv {

using TokenTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// `now` plus `expires_in` seconds; a sum past what TokenTime holds (the year 2262)
// fails with a message of the flow's own.
fw::Result<TokenTime> token_expiry(TokenTime now, std::uint64_t expires_in);

// "YYYY-MM-DDTHH:MM:SS", a fraction only when there is one (3 digits for whole
// milliseconds, else 6 for whole microseconds, else 9), then "+00:00".
std::string rfc3339_utc(TokenTime time);

}  // namespace zelv
