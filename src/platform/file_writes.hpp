#pragma once
// Writing files whole: the one write loop of the platform layer, and the replacement
// of a file by a new one that a reader never sees half written.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>

#include "framework/base/result.hpp"

namespace zelv::platform {

// Writes every byte to the descriptor, resuming after signals and short writes.
// The failure text is the system's description of the error.
fw::Status write_all(int fd, std::span<const std::uint8_t> bytes);

// Writes `bytes` to a new file beside `path` with the permission bits `mode`, flushes
// it to the disk and renames it onto `path`. On failure the earlier file stays as it
// was and the new one is removed. The failure text is the system's description.
fw::Status replace_file_whole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, mode_t mode);

}  // namespace zelv::platform
