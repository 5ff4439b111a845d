#pragma once
// Writing a file in a folder that other users can write to as well, such as the
// temporary folder.

#include <cstdint>
#include <filesystem>
#include <span>

#include "framework/base/result.hpp"

namespace zelv::platform {

// Creates `path` or replaces its content with `bytes`. A link planted at `path` is
// never followed, and a special file or a file of another user is refused, so no one
// can steer the write onto a file of theirs choosing. The failure text is the
// system's description of the error.
fw::Status write_shared_folder_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace zelv::platform
