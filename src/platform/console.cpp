/*
 * Writes a line and its newline to standard error in one call, then flushes it.
 */
#include "src/platform/console.hpp"

#include <cstdio>
#include <string>

namespace zelv::platform {

void print_to_stderr(std::string_view line) {
    const std::string text = std::string(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace zelv::platform
