#include "src/postgres/probe_during_start.hpp"

#include <chrono>
#include <fstream>
#include <string>

namespace zelv {

namespace {

constexpr std::string_view lock_file_name = "postmaster.pid";
// The postmaster's status is the eighth line of its lock file.
constexpr int status_line = 8;
constexpr std::string_view ready_status = "ready";
constexpr std::chrono::milliseconds look_interval{5};

}  // namespace

bool lock_file_says_ready(const std::filesystem::path& lock_file) {
    std::ifstream file(lock_file);
    std::string line;
    for (int number = 1; number <= status_line; ++number)
        if (!std::getline(file, line))
            return false;
    return line.starts_with(ready_status);
}

ProbeDuringStart::ProbeDuringStart(DbConfig config, std::filesystem::path data_dir)
    : m_config(std::move(config)),
      m_lock_file(std::move(data_dir) / lock_file_name),
      m_thread([this](const std::stop_token& stop) { watch(stop); }) {}

void ProbeDuringStart::watch(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        if (lock_file_says_ready(m_lock_file)) {
            // A database it cannot reach is left to the probe after pg_ctl: a lock file
            // that could not be removed before the start says "ready" before this
            // server runs.
            const DatabaseState state = probe_database(m_config);
            if (state != DatabaseState::unreachable) {
                std::lock_guard lock(m_mutex);
                m_answer = state;
            }
            return;
        }
        std::this_thread::sleep_for(look_interval);
    }
}

DatabaseState ProbeDuringStart::finish() {
    m_thread.request_stop();
    m_thread.join();
    std::lock_guard lock(m_mutex);
    return m_answer ? *m_answer : probe_database(m_config);
}

}  // namespace zelv
