#pragma once
// The replacement of a file by a new one that a reader never sees half written and that
// a failed write never costs the earlier one. The write loop and the log files'
// appending are the framework's (framework/os/file_writes.hpp).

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
// replaces (a file that was not there gets the default bits). On failure the earlier file
// stays as it was, byte for byte, nothing of the new one is left, and a name that was
// free stays free. Where the folder allows no new file, the file is rewritten in place:
// its whole new size is reserved first, so that a full disk, a quota or the file size
// limit fails the write before a byte of it is overwritten. The failure text is the
// system's description of the error; a link refused, or a path holding a NUL, fails as
// the system would.
fw::Status replace_file_whole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, LinkAtPath link);

// The same with the permission bits `mode`, which the file has before it holds a byte;
// a link at `path` is written through.
fw::Status replace_file_whole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, mode_t mode);

// The same for a file that holds secrets: readable and writable by its owner only.
fw::Status write_owner_only_file(const std::filesystem::path& path, std::string_view content);

// The same in a folder that other users can write to as well, such as the temporary
// folder: a link at `path` is refused, and so is a special file or a file of another
// user, so no one can steer the write onto a file of their choosing or have theirs
// replaced; a new file is readable and writable by its owner only.
fw::Status write_shared_folder_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace zelv::platform
