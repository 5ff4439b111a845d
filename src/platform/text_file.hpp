#pragma once
// Small settings files, read whole: as bytes, or as UTF-8 text.

#include <filesystem>
#include <string>

#include "framework/base/result.hpp"

namespace zelv::platform {

// The whole file's bytes, whatever they are. The failure text is the system's
// description of the error.
fw::Result<std::string> read_file_bytes(const std::filesystem::path& path);

// The whole file, which must be valid UTF-8. The failure text is the system's
// description of the error, or says that the bytes are not UTF-8.
fw::Result<std::string> read_utf8_file(const std::filesystem::path& path);

// Whether nothing at all is at `path`: no file, no folder, no link (not even a dangling
// one), or a file where one of its folders should be. Only then may a settings file be
// made anew, or a search pass over the place. A failure to tell (an I/O error of
// a failing disk, a loop of links among the folders above) counts as something there,
// so that reading it fails instead of a new file replacing what may still be there.
bool nothing_at(const std::filesystem::path& path);

}  // namespace zelv::platform
