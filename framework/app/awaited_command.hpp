#pragma once
// A command whose body is a coroutine: it suspends while it waits instead of holding
// a worker of the runtime.

#include <asio/awaitable.hpp>

#include "framework/app/app_handle.hpp"
#include "framework/ipc/invoke.hpp"

namespace fw {

// Runs the body, which holds its own copy of the call, on a strand of its own, so that
// its bounded waits and their cancellation never run side by side. A body that lets an
// exception escape gets its call refused with "command `{}` failed: {}", so that the
// page is not left waiting.
void spawn_awaited_command(const AppHandle& app, const Invoke& invoke, asio::awaitable<void> body);

}  // namespace fw
