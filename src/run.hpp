#pragma once

#include <functional>

#include "framework/app/context.hpp"
#include "framework/base/result.hpp"

namespace zelv {

using ContextBuilder = std::function<fw::Result<fw::Context>()>;

// Builds the framework with its plugins, the setup step and the dispatcher, builds
// the context on a thread of its own, then hands the main thread to the event loop.
// Ends the process; never returns.
[[noreturn]] void run(int argc, char** argv, const ContextBuilder& build_context);

}  // namespace zelv
