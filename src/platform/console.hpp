#pragma once

#include <string_view>

namespace zelv::platform {

// One line for a developer's console on standard error, flushed at once.
void print_to_stderr(std::string_view line);

}  // namespace zelv::platform
