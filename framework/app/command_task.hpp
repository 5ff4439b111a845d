#pragma once
// A command whose body runs as a task on the runtime.

#include <functional>

#include "framework/app/app_handle.hpp"
#include "framework/ipc/invoke.hpp"

namespace fw {

using CommandTask = std::function<void(const AppHandle&, const Invoke&)>;

// Runs the body on a worker. A body that lets an exception escape gets its call
// refused with "command `{}` failed: {}", so that the page is not left waiting.
void spawn_command(const AppHandle& app, Invoke invoke, CommandTask body);

}  // namespace fw
