#pragma once
// A detached thread of the framework's own that takes no signals: they go to the
// threads that handle them, and a service thread is never interrupted by one.

#include <functional>

#include "framework/base/result.hpp"

namespace fw {

// Starts `body` on a new detached thread named `name` (at most 15 characters), with
// every signal blocked. The failure text is the system's description of the error.
Status start_signal_free_thread(const char* name, std::function<void()> body);

}  // namespace fw
