#pragma once

#include <filesystem>
#include <string>

namespace zelv::peers {

// Every byte of a file; empty when it cannot be read.
std::string file_content(const std::filesystem::path& path);

// Creates or replaces a file with the text; throws when it cannot.
void write_file_text(const std::filesystem::path& path, const std::string& text);

}  // namespace zelv::peers
