#include "src/app_data/log_files.hpp"

#include <string>

#include <fmt/format.h>

#include "framework/base/path_text.hpp"
#include "framework/os/file_writes.hpp"
#include "framework/os/os_error.hpp"
#include "src/app_data/app_data_dir.hpp"

namespace zelv {

namespace {

constexpr std::string_view cannot_create_logs_dir = "cannot create logs dir {}: {}";
constexpr std::string_view cannot_open_api_log = "cannot open api log {}: {}";
constexpr std::string_view log_line_format = "[{}] [zelv-desktop] {}\n";

constexpr std::string_view logs_dir_name = "logs";
constexpr std::string_view api_log_name = "api.log";
constexpr std::string_view postgres_log_name = "postgres.log";

long long seconds_since_epoch(std::chrono::system_clock::time_point now) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return seconds < 0 ? 0 : seconds;
}

}  // namespace

fw::Result<std::filesystem::path> log_dir(const fw::AppHandle& app) {
    auto app_data_dir = resolve_app_data_dir(app);
    if (!app_data_dir)
        return fw::fail(fmt::format(cannot_resolve_app_data_dir, app_data_dir.error()));
    auto dir = *app_data_dir / logs_dir_name;
    if (auto created = fw::create_owner_only_dirs(dir); !created)
        return fw::fail(fmt::format(cannot_create_logs_dir, fw::lossy_path_text(dir), created.error()));
    return dir;
}

fw::Result<std::filesystem::path> api_log_path(const fw::AppHandle& app) { return FW_TRY(log_dir(app)) / api_log_name; }

fw::Result<std::filesystem::path> postgres_log_path(const fw::AppHandle& app) {
    return FW_TRY(log_dir(app)) / postgres_log_name;
}

fw::Result<fw::UniqueFd> open_api_log(const fw::AppHandle& app) {
    auto path = FW_TRY(api_log_path(app));
    fw::UniqueFd file = fw::open_for_append(path);
    if (!file)
        return fw::fail(
            fmt::format(cannot_open_api_log, fw::lossy_path_text(path), fw::last_os_error_text()));
    return file;
}

void write_log_line(const fw::UniqueFd& file, std::string_view message, const WallClock& clock) {
    const std::string line = fmt::format(log_line_format, seconds_since_epoch(clock()), message);
    // One write per line, so that with O_APPEND no other writer's output lands inside
    // it; a line that meets a full disk is left out whole, so the next starts its own.
    (void)fw::append_whole(file.get(), line);
}

}  // namespace zelv
