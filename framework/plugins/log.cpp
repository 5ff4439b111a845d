#include "framework/plugins/log.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "framework/app/app_handle.hpp"
#include "framework/base/stderr_line.hpp"
#include "framework/ipc/command_args.hpp"
#include "framework/os/file_writes.hpp"
#include "framework/os/folders.hpp"

namespace fw {

namespace {

constexpr std::string_view plugin_name = "log";
constexpr std::string_view log_event = "log://log";
constexpr std::string_view native_location = "native";
constexpr std::string_view page_location = "webview";
constexpr std::string_view rotated_suffix = ".old";
constexpr std::string_view display_lost_line = "the display went away: the program ends";

std::string_view level_name(LogLevel level) {
    switch (level) {
    case LogLevel::Trace:
        return "TRACE";
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Warn:
        return "WARN";
    case LogLevel::Error:
        return "ERROR";
    }
    return "INFO";
}

// The file target: appends lines and starts a new file before one would pass the limit.
// The file is its owner's alone: it holds whatever the page logs.
class LogFile {
public:
    explicit LogFile(std::filesystem::path path) : m_path(std::move(path)) {
        std::error_code error;
        auto size = std::filesystem::file_size(m_path, error);
        m_size = error ? 0 : size;
    }

    Status write(std::string_view line) {
        // A line longer than the limit still gets written, alone in a fresh file.
        if (m_size > 0 && m_size + line.size() + 1 > max_log_file_bytes)
            FW_TRY(rotate());
        if (!m_file) {
            m_file = open_for_append(m_path);
            if (!m_file)
                return fail(fmt::format("cannot open the log file {}", m_path.string()));
        }
        // One write per line, so that with O_APPEND no other writer's output lands inside
        // it; a line that meets a full disk is left out whole, so the next starts its own.
        if (!append_whole(m_file.get(), fmt::format("{}\n", line)))
            return fail(fmt::format("cannot write the log file {}", m_path.string()));
        m_size += line.size() + 1;
        return ok();
    }

private:
    Status rotate() {
        m_file.reset();
        std::error_code error;
        std::filesystem::rename(m_path, m_path.string() + std::string(rotated_suffix), error);
        // A file removed by someone else needs no setting aside.
        if (error && error != std::errc::no_such_file_or_directory)
            return fail(fmt::format("cannot set the log file {} aside: {}", m_path.string(), error.message()));
        m_size = 0;
        return ok();
    }

    std::filesystem::path m_path;
    UniqueFd m_file;
    std::uintmax_t m_size = 0;
};

class Logger {
public:
    Logger(std::vector<LogTarget> targets, std::optional<std::filesystem::path> file)
        : m_targets(std::move(targets)) {
        if (file)
            m_file.emplace(std::move(*file));
    }

    const std::vector<LogTarget>& targets() const { return m_targets; }

    void write(const AppHandle& app, LogLevel level, std::string_view location, std::string_view message) {
        auto line = format_log_line(std::chrono::system_clock::now(), level, location, message);
        // One line at a time, so that lines from several threads stay whole and keep
        // the same order in every target. Recursive: on the main thread the page target
        // calls native listeners at once, and one of them may log in turn.
        std::lock_guard lock(m_mutex);
        for (auto target : m_targets) {
            switch (target) {
            case LogTarget::Stdout:
                std::fwrite(line.data(), 1, line.size(), stdout);
                std::fputc('\n', stdout);
                std::fflush(stdout);
                break;
            case LogTarget::LogDir:
                if (auto written = m_file->write(line); !written)
                    print_to_stderr(written.error());
                break;
            case LogTarget::Webview:
                (void)app.emit(log_event, {{"level", static_cast<int>(level)}, {"message", line}});
                break;
            }
        }
    }

private:
    std::recursive_mutex m_mutex;
    std::vector<LogTarget> m_targets;
    std::optional<LogFile> m_file;
};

// Managed state holds the logger behind a pointer: it owns a mutex and cannot move.
struct LogState {
    std::shared_ptr<Logger> logger;
};

Result<LogLevel> read_level(const Json& value) {
    constexpr std::string_view expected = "a log level from 1 (trace) to 5 (error)";
    auto number = FW_TRY(json_read::u8(value));
    if (number < 1 || number > 5)
        return fail(json_read::invalid_value(value, expected));
    return static_cast<LogLevel>(number);
}

class LogPlugin final : public Plugin {
public:
    explicit LogPlugin(std::vector<LogTarget> targets) : m_targets(std::move(targets)) {}

    std::string_view name() const override { return plugin_name; }

    Status setup(const AppHandle& app) override {
        std::optional<std::filesystem::path> file;
        if (std::find(m_targets.begin(), m_targets.end(), LogTarget::LogDir) != m_targets.end()) {
            file = FW_TRY(log_file_path(app.context().identifier));
            if (auto created = create_owner_only_dirs(file->parent_path()); !created)
                return fail(fmt::format("cannot create the log folder {}: {}", file->parent_path().string(),
                                        created.error()));
        }
        app.manage(LogState{std::make_shared<Logger>(m_targets, std::move(file))});
        return ok();
    }

    bool invoke(const AppHandle& app, std::string_view command, const Invoke& invoke) override {
        if (command != "log")
            return false;
        auto answer = [&]() -> Status {
            auto level = FW_TRY(read_command_arg(invoke, "level", read_level));
            auto message = FW_TRY(read_text_arg(invoke, "message"));
            auto location = FW_TRY(read_optional_command_arg(invoke, "location", json_read::text));
            if (auto state = app.try_state<LogState>())
                state->logger->write(app, level, location.value_or(std::string(page_location)), message);
            return ok();
        }();
        if (answer)
            invoke.resolve(nullptr);
        else
            reject_with_message(invoke, answer.error());
        return true;
    }

    // A support log shows when each page was up, and why a program ended unasked.
    void on_run_event(const AppHandle& app, const RunEvent& event) override {
        if (const auto* loaded = std::get_if<run_event::PageLoaded>(&event))
            log_line(app, LogLevel::Info, fmt::format("page loaded in window {}", loaded->label));
        if (std::holds_alternative<run_event::DisplayLost>(event))
            log_line(app, LogLevel::Warn, display_lost_line);
    }

private:
    std::vector<LogTarget> m_targets;
};

}  // namespace

std::string format_log_line(std::chrono::system_clock::time_point time, LogLevel level, std::string_view location,
                            std::string_view message) {
    auto seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &utc);
    return fmt::format("{}[{}][{}] {}", stamp, level_name(level), location, message);
}

std::vector<LogTarget> log_targets(const AppHandle& app) {
    auto state = app.try_state<LogState>();
    return state ? state->logger->targets() : std::vector<LogTarget>{};
}

Result<std::filesystem::path> log_file_path(std::string_view identifier) {
    return FW_TRY(app_log_dir(identifier)) / (std::string(identifier) + ".log");
}

void log_line(const AppHandle& app, LogLevel level, std::string_view message) {
    if (auto state = app.try_state<LogState>())
        state->logger->write(app, level, native_location, message);
}

std::unique_ptr<Plugin> make_log_plugin(std::vector<LogTarget> targets) {
    return std::make_unique<LogPlugin>(std::move(targets));
}

}  // namespace fw
