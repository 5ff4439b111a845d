#pragma once
// The portable PostgreSQL server of offline mode: started (or reused) by the backend
// start thread, stopped at exit. The server is not a child of the shell and outlives
// it unless it is stopped.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "framework/app/app_handle.hpp"
#include "framework/base/result.hpp"
#include "src/backend/postgres/db_config.hpp"

namespace zelv {

// The cluster's data directory, inside the application data directory.
inline constexpr std::string_view pg_data_dir_name = "pgdata";

// Managed state, registered once the server runs. Releasing it stops the server
// unless `stop_postgres` already has.
struct PgState {
    PgState(std::filesystem::path pg_ctl, std::filesystem::path data_dir)
        : pg_ctl(std::move(pg_ctl)), data_dir(std::move(data_dir)) {}
    ~PgState();
    PgState(const PgState&) = delete;
    PgState& operator=(const PgState&) = delete;

    std::filesystem::path pg_ctl;
    std::filesystem::path data_dir;
    std::atomic<bool> stopped = false;
};

// Told the settings once they are read, before any program runs.
using SettingsRead = std::function<void(const DbConfig&)>;

// Starts the cluster of this installation (initialising it on first launch and
// finishing what an interrupted start left undone) or reuses a server already
// answering on the configured port; registers PgState and gives the settings.
fw::Result<DbConfig> start_postgres(const fw::AppHandle& app, const SettingsRead& settings_read);

// pg_ctl stop -m fast, waited for; failures are ignored.
void stop_postgres(PgState& state);

// Whether 127.0.0.1:port accepts a TCP connection within 400 ms.
bool port_in_use(std::uint16_t port);

// Deletes postmaster.pid in the data directory when it is there.
void remove_stale_pid(const std::filesystem::path& data_dir);

// Appends the port-reuse line to postgres.log; failures are ignored.
void log_port_reuse(const std::filesystem::path& postgres_log);

}  // namespace zelv
