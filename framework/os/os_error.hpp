#pragma once
// The description of an operating-system error as users see it in our messages:
// the system's message, then " (os error N)".

#include <string>

namespace fw {

// For example "Connection refused (os error 111)".
std::string os_error_text(int error_number);

// The same for the calling thread's current errno.
std::string last_os_error_text();

}  // namespace fw
