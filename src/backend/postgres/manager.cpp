#include "src/backend/postgres/manager.hpp"

#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "framework/base/path_text.hpp"
#include "framework/base/stderr_line.hpp"
#include "framework/os/file_writes.hpp"
#include "framework/os/os_error.hpp"
#include "framework/os/unique_fd.hpp"
#include "src/app_data/app_data_dir.hpp"
#include "src/app_data/log_files.hpp"
#include "src/backend/postgres/cluster_probe.hpp"
#include "src/backend/postgres/failure_lines.hpp"
#include "src/backend/postgres/lock_file.hpp"
#include "src/backend/postgres/probe_during_start.hpp"
#include "src/backend/postgres/tool_runs.hpp"
#include "src/platform/file_replacement.hpp"
#include "src/platform/loopback_probe.hpp"
#include "src/platform/resource_dir.hpp"

namespace zelv {

namespace {

constexpr std::chrono::milliseconds port_probe_timeout{400};

constexpr std::string_view cannot_resolve_resource_dir = "cannot resolve resource dir: {}";
constexpr std::string_view missing_programs =
    "portable PostgreSQL not found at {}: place the PostgreSQL programs for the platform folder linux under "
    "pgsql in the application's resources before building the application";
constexpr std::string_view cannot_resolve_data_dir = "cannot resolve app data dir: {}";
constexpr std::string_view cannot_create_pgdata = "cannot create pgdata dir: {}";
constexpr std::string_view schema_script_not_found = "bundled init-db.sql not found at {} or {}";
constexpr std::string_view cannot_create_bootstrap_dir = "cannot create bootstrap dir: {}";
constexpr std::string_view cannot_write_pgpwfile = "cannot write pgpwfile: {}";
constexpr std::string_view cannot_clear_unfinished_cluster = "cannot remove the unfinished cluster {}: {}";
constexpr std::string_view cannot_place_cluster = "cannot move the new cluster {} to {}: {}";
constexpr std::string_view database_unreachable = "the database {} cannot be reached";
constexpr std::string_view database_without_schema = "the database {} holds none of its tables";
constexpr std::string_view log_not_kept =
    "[zelv] The PostgreSQL server's log is not kept: cannot open {} for appending: {}";
constexpr std::string_view port_reuse_line = "[zelv-pg] Port already live \u2014 reusing stale instance.\n";

// initdb fills this sibling of the data directory, which becomes the data directory
// only once initdb has succeeded: a cluster is in place whole or not at all.
constexpr std::string_view unfinished_cluster_suffix = ".initdb";
constexpr int leftover_removal_attempts = 50;
constexpr std::chrono::milliseconds leftover_removal_pause{20};
constexpr std::string_view cluster_marker = "PG_VERSION";
// pg_ctl's own wait for a server to come up.
constexpr std::chrono::seconds earlier_server_limit{60};
constexpr std::chrono::milliseconds earlier_server_look{20};
constexpr std::string_view bootstrap_dir_name = "bootstrap";
constexpr std::string_view password_file_name = "pgpwfile.tmp";

std::filesystem::path programs_dir_in(const std::filesystem::path& resource_dir) {
    return resource_dir / "pgsql" / "linux" / "bin";
}

fw::Result<std::filesystem::path> find_schema_script(const std::filesystem::path& resource_dir) {
    const auto in_assets = resource_dir / "assets" / "init-db.sql";
    const auto at_top = resource_dir / "init-db.sql";
    std::error_code error;
    if (std::filesystem::exists(in_assets, error))
        return in_assets;
    if (std::filesystem::exists(at_top, error))
        return at_top;
    return fw::fail(fmt::format(schema_script_not_found, fw::lossy_path_text(in_assets),
                                fw::lossy_path_text(at_top)));
}

std::string os_error(const std::error_code& error) { return fw::os_error_text(error.value()); }

// The unfinished cluster of a start that was killed during initdb. initdb's own server
// process may still be ending in it for a moment, so that entries vanish or appear under
// the removal: it is tried again until the folder is gone.
std::error_code remove_leftover(const std::filesystem::path& folder) {
    std::error_code error;
    for (int attempt = 0; attempt < leftover_removal_attempts; ++attempt) {
        error.clear();
        std::filesystem::remove_all(folder, error);
        std::error_code unknown;
        if (!error || (!std::filesystem::exists(folder, unknown) && !unknown))
            return {};
        std::this_thread::sleep_for(leftover_removal_pause);
    }
    return error;
}

// initdb into a fresh sibling, then one rename onto the (empty) data directory.
fw::Status initialise_cluster(const std::filesystem::path& programs_dir, const std::filesystem::path& data_dir,
                              const DbConfig& config, const LogPath& log) {
    const std::filesystem::path parent = data_dir.has_parent_path() ? data_dir.parent_path() : data_dir;
    const auto bootstrap_dir = parent / bootstrap_dir_name;
    // It holds the password file while initdb runs.
    if (auto created = fw::create_owner_only_dirs(bootstrap_dir); !created)
        return fw::fail(fmt::format(cannot_create_bootstrap_dir, created.error()));
    auto unfinished = data_dir;
    unfinished += unfinished_cluster_suffix;
    std::error_code error = remove_leftover(unfinished);
    if (error)
        return fw::fail(fmt::format(cannot_clear_unfinished_cluster, fw::lossy_path_text(unfinished),
                                    os_error(error)));
    const auto password_file = bootstrap_dir / password_file_name;
    if (auto written = platform::write_owner_only_file(password_file, config.password); !written)
        return fw::fail(fmt::format(cannot_write_pgpwfile, written.error()));
    FW_TRY(run_initdb(programs_dir, unfinished, config.user, password_file, log));
    std::filesystem::rename(unfinished, data_dir, error);
    if (error)
        return fw::fail(fmt::format(cannot_place_cluster, fw::lossy_path_text(unfinished),
                                    fw::lossy_path_text(data_dir), os_error(error)));
    return fw::ok();
}

fw::Status start_server(const std::filesystem::path& programs_dir, const std::filesystem::path& data_dir,
                        const DbConfig& config, const LogPath& log) {
    if (!has_postgres_tuning(data_dir))
        FW_TRY(append_postgres_tuning(data_dir));
    return pg_ctl_start(programs_dir, data_dir, log, config.port);
}

// The database, then its schema: a cluster just made has neither, and an earlier start
// may not have finished them. A server that cannot be asked gets the tools anyway;
// their complaints go to the log. Then the database is asked again, by the question a
// later start asks of it, so that a start that ends here ready is one whose next start
// finds the schema; one that ends without it names what the tools said.
fw::Status ensure_database(const std::filesystem::path& programs_dir, const DbConfig& config,
                           const std::filesystem::path& schema_script, const LogPath& log, DatabaseState state) {
    if (state == DatabaseState::with_schema)
        return fw::ok();
    std::vector<ToolComplaint> complaints;
    if (state == DatabaseState::unreachable)
        complaints.push_back(FW_TRY(run_createdb(programs_dir, config, log)));
    complaints.push_back(FW_TRY(run_init_sql(programs_dir, config, schema_script, log)));
    const DatabaseState now = probe_database(config);
    if (now == DatabaseState::with_schema)
        return fw::ok();
    std::string text = now == DatabaseState::unreachable ? fmt::format(database_unreachable, config.name)
                                                         : fmt::format(database_without_schema, config.name);
    return fw::fail(with_causes(std::move(text), complaints));
}

// postgres.log when it can be written. One that cannot (a folder or file left read-only,
// a file of another user) stops nothing: the server and the tools run without it.
LogPath writable_log(const std::filesystem::path& path) {
    if (fw::open_for_append(path))
        return path;
    const std::string error = fw::last_os_error_text();
    fw::print_to_stderr(log_not_kept, fw::lossy_path_text(path), error);
    return std::nullopt;
}

// A shell killed while pg_ctl waited leaves its server coming up: it owns the lock file,
// and listens before it takes connections. Reusing it then asks a server that refuses,
// and starting another takes the lock file from under it. So it is waited for until it
// is ready, or gone (it may also be going down).
void wait_for_earlier_server(const std::filesystem::path& data_dir) {
    const auto deadline = std::chrono::steady_clock::now() + earlier_server_limit;
    for (auto lock = running_lock_file(data_dir); lock && !lock->ready() && std::chrono::steady_clock::now() < deadline;
         lock = running_lock_file(data_dir))
        std::this_thread::sleep_for(earlier_server_look);
}

// Whether a server runs for the cluster already: something listens on its port.
bool server_runs(const std::filesystem::path& data_dir, std::uint16_t port) {
    wait_for_earlier_server(data_dir);
    return port_in_use(port);
}

}  // namespace

PgState::~PgState() {
    if (!stopped)
        stop_postgres(*this);
}

bool port_in_use(std::uint16_t port) { return platform::loopback_port_accepts(port, port_probe_timeout); }

void remove_stale_pid(const std::filesystem::path& data_dir) {
    // The lock file of a server that still runs there is not stale: without it, a
    // second postmaster would try the same cluster.
    if (running_lock_file(data_dir))
        return;
    std::error_code ignored;
    std::filesystem::remove(data_dir / lock_file_name, ignored);
}

void log_port_reuse(const std::filesystem::path& postgres_log) {
    if (const fw::UniqueFd log = fw::open_for_append(postgres_log))
        (void)fw::append_whole(log.get(), port_reuse_line);
}

void stop_postgres(PgState& state) {
    state.stopped = true;
    run_pg_ctl_stop(state.pg_ctl, state.data_dir);
}

fw::Result<DbConfig> start_postgres(const fw::AppHandle& app, const SettingsRead& settings_read) {
    auto resource_dir = platform::resolve_resource_dir();
    if (!resource_dir)
        return fw::fail(fmt::format(cannot_resolve_resource_dir, resource_dir.error()));
    const auto programs_dir = programs_dir_in(*resource_dir);
    std::error_code error;
    if (!std::filesystem::is_directory(programs_dir, error))
        return fw::fail(fmt::format(missing_programs, fw::lossy_path_text(programs_dir)));
    auto app_data_dir = resolve_app_data_dir(app);
    if (!app_data_dir)
        return fw::fail(fmt::format(cannot_resolve_data_dir, app_data_dir.error()));
    const auto data_dir = *app_data_dir / pg_data_dir_name;
    if (auto created = fw::create_owner_only_dirs(data_dir); !created)
        return fw::fail(fmt::format(cannot_create_pgdata, created.error()));
    const DbConfig config = FW_TRY(load_db_config(app));
    settings_read(config);
    const auto schema_script = FW_TRY(find_schema_script(*resource_dir));
    LogPath log;
    if (auto path = postgres_log_path(app))
        log = writable_log(*path);

    // A cluster just made has no database to ask about.
    DatabaseState state = DatabaseState::unreachable;
    if (!std::filesystem::exists(data_dir / cluster_marker, error)) {
        FW_TRY(initialise_cluster(programs_dir, data_dir, config, log));
        FW_TRY(start_server(programs_dir, data_dir, config, log));
    } else if (server_runs(data_dir, config.port)) {
        if (log)
            log_port_reuse(*log);
        state = probe_database(config);
    } else {
        remove_stale_pid(data_dir);
        ProbeDuringStart probe(config, data_dir);
        FW_TRY(start_server(programs_dir, data_dir, config, log));
        state = probe.finish();
    }
    // Registered once the server runs, not once the start has succeeded: a start that
    // fails at its database leaves a running server, which the exit must stop as well.
    app.manage_new<PgState>(pg_tool_path(programs_dir, "pg_ctl"), data_dir);
    FW_TRY(ensure_database(programs_dir, config, schema_script, log, state));
    return config;
}

}  // namespace zelv
