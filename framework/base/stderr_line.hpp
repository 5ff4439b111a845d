#pragma once
// One diagnostic line on standard error. The program is a GUI program: standard error
// may be closed, or a pipe whose reader has gone, and neither may stop what was
// being done. A failed write is ignored.

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace fw {

// Writes the line and a line feed, whole, and flushes; never throws.
void print_to_stderr(std::string_view line) noexcept;

template <class... Args>
void print_to_stderr(fmt::format_string<Args...> format, Args&&... args) noexcept {
    try {
        print_to_stderr(std::string_view(fmt::format(format, std::forward<Args>(args)...)));
    } catch (...) {
        // Only memory can run out here; a diagnostic line is not worth more.
    }
}

}  // namespace fw
