#pragma once
// The shell's own log files, api.log and postgres.log, in the `logs` directory of
// the application data directory.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "framework/app/app_handle.hpp"
#include "framework/base/result.hpp"
#include "framework/os/unique_fd.hpp"

namespace zelv {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

inline std::chrono::system_clock::time_point system_wall_clock() { return std::chrono::system_clock::now(); }

// The `logs` directory, created with its missing parents for their owner only.
fw::Result<std::filesystem::path> log_dir(const fw::AppHandle& app);
fw::Result<std::filesystem::path> api_log_path(const fw::AppHandle& app);
fw::Result<std::filesystem::path> postgres_log_path(const fw::AppHandle& app);

// api.log opened for appending, created for its owner only when missing; never truncated.
fw::Result<fw::UniqueFd> open_api_log(const fw::AppHandle& app);

// Appends "[SECONDS] [zelv-desktop] MESSAGE" and a line feed; the seconds since the
// Unix epoch, 0 for a clock before it. A message with line feeds keeps them, so
// only its first line carries the prefix. A failed write is ignored and leaves none
// of the line in the file.
void write_log_line(const fw::UniqueFd& file, std::string_view message,
                    const WallClock& clock = system_wall_clock);

}  // namespace zelv
