#pragma once
// The question of `probe_database`, asked while pg_ctl still waits for the server it
// started. pg_ctl looks only every 100 ms, and a connection costs tens of milliseconds
// (SCRAM on both sides), so a later start can have its answer by the time pg_ctl returns.

#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "src/backend/postgres/cluster_probe.hpp"
#include "src/backend/postgres/db_config.hpp"

namespace zelv {

class ProbeDuringStart {
public:
    // Starts watching the data directory's lock file (from before pg_ctl runs).
    ProbeDuringStart(DbConfig config, std::filesystem::path data_dir);

    // Once the server runs: the answer of the early probe when it reached the database,
    // else the answer of a probe made now.
    DatabaseState finish();

private:
    void watch(const std::stop_token& stop);

    DbConfig m_config;
    std::filesystem::path m_lock_file;
    std::mutex m_mutex;
    std::optional<DatabaseState> m_answer;
    std::jthread m_thread;  // Last: it uses the members above, and is joined first.
};

}  // namespace zelv
