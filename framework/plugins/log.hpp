#pragma once
// The logging plugin: every line, from the page's `log` command or from native code,
// goes to each configured target in the order given.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app/plugin.hpp"
#include "framework/base/result.hpp"

namespace fw {

enum class LogLevel { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

enum class LogTarget {
    Stdout,   // Standard output.
    LogDir,   // The file `<identifier>.log` in the state folder's `<identifier>/logs`.
    Webview,  // The event "log://log" with {"level":N,"message":LINE} to the page.
};

// Past this size the log file is set aside as `<identifier>.log.old` (replacing the one
// before) and a new file is started.
inline constexpr std::uintmax_t max_log_file_bytes = 40'000;

std::unique_ptr<Plugin> make_log_plugin(std::vector<LogTarget> targets);

// The targets of the installed plugin, in its order; none when it is not installed.
std::vector<LogTarget> log_targets(const AppHandle& app);

// Writes one line from native code to every target; does nothing when the plugin is
// not installed. A target that cannot be written is reported on standard error.
void log_line(const AppHandle& app, LogLevel level, std::string_view message);

// "[YYYY-MM-DD][HH:MM:SS][LEVEL][location] message", the time in UTC.
std::string format_log_line(std::chrono::system_clock::time_point time, LogLevel level, std::string_view location,
                            std::string_view message);

// Where the LogDir target writes for this application.
Result<std::filesystem::path> log_file_path(std::string_view identifier);

}  // namespace fw
