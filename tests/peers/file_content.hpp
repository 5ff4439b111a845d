#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zelv::peers {

// Every byte of a file; empty when it cannot be read.
std::string file_content(const std::filesystem::path& path);

// Creates or replaces a file with the text; throws when it cannot.
void write_file_text(const std::filesystem::path& path, const std::string& text);

// The permission bits of a file or folder (without following a last link); none when
// it is not there.
std::optional<unsigned> file_mode(const std::filesystem::path& path);

}  // namespace zelv::peers
