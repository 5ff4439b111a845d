#include "framework/base/stderr_line.hpp"

#include <cstdio>

namespace fw {

void print_to_stderr(std::string_view line) noexcept {
    // One lock for the line and its line feed, so that lines of several threads stay whole.
    flockfile(stderr);
    (void)fwrite_unlocked(line.data(), 1, line.size(), stderr);
    (void)fputc_unlocked('\n', stderr);
    (void)fflush_unlocked(stderr);
    // A failed write leaves the error flag set; clear it so the next line is tried afresh.
    clearerr_unlocked(stderr);
    funlockfile(stderr);
}

}  // namespace fw
