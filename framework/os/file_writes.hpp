#pragma once
// The one write loop and the owner-only log files and folders, for the framework and
// the product alike: logs hold the page's lines and the services' errors, which
// nobody else on the machine may read.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "framework/base/result.hpp"
#include "framework/os/unique_fd.hpp"

namespace fw {

// Writes every byte to the descriptor, resuming after signals and short writes.
// The failure text is the system's description of the error.
Status write_all(int fd, std::span<const std::uint8_t> bytes);
Status write_all(int fd, std::string_view bytes);

// The same for a file opened for appending, whole or not at all: when a write fails
// part-way (a full disk, the file size limit), the part that got in is cut off again,
// so that whatever is appended next starts where these bytes would have.
Status append_whole(int fd, std::string_view bytes);

// Opens the file for appending (write access only), created readable and writable by
// its owner only when missing; never truncated. A file that is there keeps its mode.
// Invalid on failure, with errno set.
UniqueFd open_for_append(const std::filesystem::path& path);

// Creates the folder and whichever of its parents are missing, each for its owner only
// (0700). Folders that are there keep their mode. The failure text is the system's
// description of the error.
Status create_owner_only_dirs(const std::filesystem::path& dir);

}  // namespace fw
