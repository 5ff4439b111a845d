#pragma once
// The invoke handler: the page's calls to the shell's own 22 commands.

#include "framework/app/app_handle.hpp"
#include "framework/ipc/invoke.hpp"

namespace zelv {

// Main thread. Recognises the command names exactly (case-sensitive); answers the
// synchronous commands at once and starts each asynchronous one as a task on the
// runtime, which answers later. False for any other name: the framework answers it.
bool invoke_dispatcher(const fw::AppHandle& app, fw::Invoke& invoke);

}  // namespace zelv
