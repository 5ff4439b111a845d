#pragma once
// Writing whole texts to descriptors and appending to log files.

#include <filesystem>
#include <string_view>

#include "framework/base/result.hpp"
#include "framework/os/unique_fd.hpp"

namespace zelv::platform {

// Writes every byte, going on after short writes and interruptions. The failure text
// is the system's description of the error.
fw::Status write_all(int fd, std::string_view bytes);

// Opens the file for appending (write access only), created with mode 0644 when
// missing; never truncated. Invalid on failure, with errno set.
fw::UniqueFd open_for_append(const std::filesystem::path& path);

}  // namespace zelv::platform
