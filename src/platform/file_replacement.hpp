#pragma once
// The replacement of a file by a new one that a reader never sees half written. The
// write loop and the log files' appending are the framework's (framework/os/file_writes.hpp).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "framework/base/result.hpp"

namespace zelv::platform {

// Writes `bytes` to a new file beside `path`, flushes it to the disk, renames it onto
// `path` and flushes the folder. The new file keeps the permission bits of the file it
// replaces (a file that was not there gets the default bits). A symbolic link at `path`
// is written through: its target gets the bytes. Where the folder allows no new file,
// the file is rewritten in place. On failure the earlier file stays as it was and the
// new one is removed. The failure text is the system's description of the error.
fw::Status replace_file_whole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// The same with the permission bits `mode`, which the file has before it holds a byte.
fw::Status replace_file_whole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, mode_t mode);

// The same for a file that holds secrets: readable and writable by its owner only.
fw::Status write_owner_only_file(const std::filesystem::path& path, std::string_view content);

}  // namespace zelv::platform
