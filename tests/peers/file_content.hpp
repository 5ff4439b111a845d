#pragma once

#include <filesystem>
#include <string>

namespace zelv::peers {

// Every byte of a file; empty when it cannot be read.
std::string file_content(const std::filesystem::path& path);

}  // namespace zelv::peers
