#pragma once
// The resident memory of a process, as the kernel reports it.

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace zelv::bench {

// The peak resident set (VmHWM) of the process, in KiB.
std::optional<std::uint64_t> peak_resident_kib(pid_t pid);

// The sum of the peaks of the process and all its descendants (WebKit's web and
// network processes), in KiB: each peak is its own, so the sum bounds the tree's peak.
std::uint64_t tree_peak_resident_kib(pid_t pid);

}  // namespace zelv::bench
