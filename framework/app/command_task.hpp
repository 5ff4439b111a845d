#pragma once
// A command whose body blocks: it runs as a task on the runtime's pool for blocking
// work, never on a worker.

#include <functional>

#include "framework/app/app_handle.hpp"
#include "framework/ipc/invoke.hpp"

namespace fw {

using CommandTask = std::function<void(const AppHandle&, const Invoke&)>;

// Runs the body on a thread of the pool for blocking work. A body that lets an
// exception escape gets its call refused with "command `{}` failed: {}", so that the
// page is not left waiting.
void spawn_command(const AppHandle& app, Invoke invoke, CommandTask body);

}  // namespace fw
