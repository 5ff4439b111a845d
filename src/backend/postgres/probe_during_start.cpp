#include "src/backend/postgres/probe_during_start.hpp"

#include <chrono>

#include "src/backend/postgres/lock_file.hpp"

namespace zelv {

namespace {

constexpr std::chrono::milliseconds look_interval{5};

}  // namespace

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
