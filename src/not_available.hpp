#pragma once
// The answer of a command whose body is not in this build yet.

#include "framework/ipc/invoke.hpp"

namespace zelv {

// FIXME: goes away once every command of the table has its body.
void reject_not_available(const fw::Invoke& invoke);

}  // namespace zelv
