#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "framework/app/context.hpp"
#include "framework/app/plugin.hpp"
#include "framework/base/result.hpp"

namespace zelv {

using ContextBuilder = std::function<fw::Result<fw::Context>()>;

// The framework's plugins with the shell's settings, in the order `run` registers them.
std::vector<std::unique_ptr<fw::Plugin>> shell_plugins();

// Builds the framework with its plugins, the setup step and the dispatcher, builds
// the context on a thread of its own, then hands the main thread to the event loop.
// Ends the process; never returns.
[[noreturn]] void run(int argc, char** argv, const ContextBuilder& build_context);

}  // namespace zelv
