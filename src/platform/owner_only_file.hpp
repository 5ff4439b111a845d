#pragma once
// Files that hold secrets: readable by their owner only and never seen half written.

#include <filesystem>
#include <string_view>

#include "framework/base/result.hpp"

namespace zelv::platform {

// Writes `content` into a new owner-only file beside `path`, flushes it to disk and
// renames it over `path`, so that a reader finds either the old file or the whole new
// one, even when the process dies in between. The failure text is the system's
// description of the error.
fw::Status write_owner_only_file(const std::filesystem::path& path, std::string_view content);

}  // namespace zelv::platform
