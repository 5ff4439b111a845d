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

// What becomes of a symbolic link at the path: a path the user chose is written through,
// its target getting the bytes; one the program chose itself is refused, so that a link
// planted at that name cannot steer the bytes onto another file.
enum class LinkAtPath { WriteThrough, Refuse };

// Writes `bytes` to a new file beside `path`, flushes it to the disk, renames it onto
// `path` and flushes the folder. The new file keeps the permission bits of the file it
// replaces (a file that was not there gets the default bits). Where the folder allows no
// new file, the file is rewritten in place. On failure the earlier file stays as it was
// and the new one is removed. The failure text is the system's description of the
// error; a link refused, or a path holding a NUL, fails as the system would.
fw::Status replace_file_whole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, LinkAtPath link);

// The same with the permission bits `mode`, which the file has before it holds a byte;
// a link at `path` is written through.
fw::Status replace_file_whole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, mode_t mode);

// The same for a file that holds secrets: readable and writable by its owner only.
fw::Status write_owner_only_file(const std::filesystem::path& path, std::string_view content);

}  // namespace zelv::platform
