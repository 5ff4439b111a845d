#include "src/backend/local_backend.hpp"

#include <optional>
#include <thread>

#include <fmt/format.h>

#include "framework/base/path_text.hpp"
#include "framework/base/stderr_line.hpp"
#include "src/app_data/app_data_dir.hpp"
#include "src/app_data/log_files.hpp"
#include "src/backend/api_sidecar.hpp"
#include "src/backend/postgres/db_config.hpp"
#include "src/backend/postgres/manager.hpp"
#include "src/backend/start_in_progress.hpp"
#include "src/backend/startup_state.hpp"
#include "src/platform/loopback_probe.hpp"

namespace zelv {

namespace {

constexpr std::string_view postgresql_stage = "postgresql";
constexpr std::string_view sidecar_stage = "sidecar";

constexpr std::string_view starting_postgres = "Starting portable PostgreSQL on port {}...";
constexpr std::string_view postgres_failed_log = "PostgreSQL start FAILED: {}";
constexpr std::string_view postgres_failed_line = "[zelv] PostgreSQL start failed: {}";
constexpr std::string_view aborting_sidecar = "Aborting sidecar launch due to PostgreSQL failure.";
constexpr std::string_view postgres_ready = "PostgreSQL ready. Connection: postgresql://{}:***@{}:{}/{}";
constexpr std::string_view db_config_file_line = "DB config file: {}";
constexpr std::string_view unknown_path = "<unknown>";
constexpr std::string_view starting_sidecar = "Starting API sidecar on port 8894...";
constexpr std::string_view sidecar_failed_log = "API sidecar launch FAILED: {}";
constexpr std::string_view sidecar_failed_line = "[zelv] API sidecar failed: {}";
constexpr std::string_view sidecar_started = "API sidecar started; waiting for it to accept connections.";
constexpr std::string_view api_accepting = "API is accepting connections (attempt {}). Emitting backend-ready.";
constexpr std::string_view api_not_ready =
    "WARNING: API did not become ready within 60 s. Emitting backend-ready anyway.";

// Writes a line when the log is open.
class StartLog {
public:
    explicit StartLog(const fw::AppHandle& app) {
        if (auto file = open_api_log(app))
            m_file = std::move(*file);
    }
    void line(std::string_view message) const {
        if (m_file)
            write_log_line(m_file, message);
    }

private:
    fw::UniqueFd m_file;
};

// The state first, the event after the lock is released: a page that asks after the
// event sees the new state.
void report_error(const fw::AppHandle& app, std::string_view stage, const std::string& message) {
    StartupStatus status = StartupError{std::string(stage), message};
    auto payload = startup_status_json(status);
    app.try_state<StartupState>()->set(std::move(status));
    (void)app.emit(startup_error_event, std::move(payload));
}

std::string db_config_path_text(const fw::AppHandle& app) {
    auto dir = resolve_app_data_dir(app);
    return dir ? fw::lossy_path_text(*dir / db_config_file_name) : std::string(unknown_path);
}

}  // namespace

std::optional<int> wait_for_api(const ReadinessWait& wait) {
    for (int attempt = 1; attempt <= wait.attempts; ++attempt) {
        std::this_thread::sleep_for(wait.pause);
        if (platform::loopback_port_accepts(api_port, wait.timeout))
            return attempt;
    }
    return std::nullopt;
}

void start_local_backend(const fw::AppHandle& app, const InstanceSecrets& secrets) {
    const StartLog log(app);
    StartSpan start(app);
    if (!start.begun())
        return;
    // The port is known once the settings are read: settings that cannot be read give
    // no server a port, and the failure follows the header directly.
    auto config = start_postgres(
        app, [&log](const DbConfig& settings) { log.line(fmt::format(starting_postgres, settings.port)); });
    if (!config) {
        log.line(fmt::format(postgres_failed_log, config.error()));
        fw::print_to_stderr(postgres_failed_line, config.error());
        report_error(app, postgresql_stage, config.error());
        log.line(aborting_sidecar);
        return;
    }
    log.line(fmt::format(postgres_ready, config->user, config->host, config->port, config->name));
    log.line(fmt::format(db_config_file_line, db_config_path_text(app)));
    // The server is registered: the exit, which waits for this start, stops it.
    if (start.program_ending())
        return;
    std::string database_url = build_database_url(*config);
    log.line(starting_sidecar);

    std::optional<std::filesystem::path> api_log;
    if (auto path = api_log_path(app))
        api_log = *path;
    if (auto launched = launch_api_sidecar(app, std::move(database_url), secrets, api_log); !launched) {
        log.line(fmt::format(sidecar_failed_log, launched.error()));
        fw::print_to_stderr(sidecar_failed_line, launched.error());
        report_error(app, sidecar_stage, launched.error());
        return;
    }
    log.line(sidecar_started);
    // The readiness wait starts nothing: the exit need not wait for it.
    start.end();
    // Ready either way: a service that is slow to listen is not a failed start.
    if (auto attempt = wait_for_api()) {
        log.line(fmt::format(api_accepting, *attempt));
        app.try_state<StartupState>()->set(StartupReady{});
    } else {
        app.try_state<StartupState>()->set(StartupReady{});
        log.line(api_not_ready);
    }
    (void)app.emit(backend_ready_event);
}

}  // namespace zelv
