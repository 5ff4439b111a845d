#pragma once
// Writing files: the one write loop of the platform layer, appending to log files,
// and the replacement of a file by a new one that a reader never sees half written.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "framework/base/result.hpp"
#include "framework/os/unique_fd.hpp"

namespace zelv::platform {

// Writes every byte to the descriptor, resuming after signals and short writes.
// The failure text is the system's description of the error.
fw::Status write_all(int fd, std::span<const std::uint8_t> bytes);
fw::Status write_all(int fd, std::string_view bytes);

// Opens the file for appending (write access only), created with mode 0644 when
// missing; never truncated. Invalid on failure, with errno set.
fw::UniqueFd open_for_append(const std::filesystem::path& path);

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
