#pragma once
// The wall clock in the user's time zone.

#include <ctime>

namespace zelv::platform {

// The current local date and time, broken down.
std::tm local_time_now();

}  // namespace zelv::platform
