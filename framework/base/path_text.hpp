#pragma once
// Paths shown to the page or written into messages.

#include <filesystem>
#include <string>

namespace fw {

// The full path as UTF-8 text; bytes that are not valid UTF-8 become U+FFFD, one
// for each maximal ill-formed subsequence, so any path can be shown.
std::string lossy_path_text(const std::filesystem::path& path);

}  // namespace fw
