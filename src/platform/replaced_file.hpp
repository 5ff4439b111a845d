#pragma once
// Writing a file that the user chose, so that a failed write never leaves it empty
// or half written.

#include <cstdint>
#include <filesystem>
#include <span>

#include "framework/base/result.hpp"

namespace zelv::platform {

// Writes the bytes to a new file beside `path` and renames it over `path`, keeping the
// mode of a file that was there. A symbolic link at `path` is written through: its
// target gets the bytes. Where the folder allows no new file, the file is rewritten
// in place. The failure text is the system's description of the error.
fw::Status write_file_replacing(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace zelv::platform
