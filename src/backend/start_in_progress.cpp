/*
 * Implements the handshake between the start thread and the exit: one mutex guards the running and
 * ending flags, end wakes the wait in end_program, and StartSpan ties each begin to at most one
 * end.
 */
#include "src/backend/start_in_progress.hpp"

namespace zelv {

bool StartInProgress::begin() {
    std::lock_guard lock(m_mutex);
    // Once the exit has set the ending flag, no start is marked running, so end_program never
    // waits on a start that began after it.
    m_running = !m_ending;
    return m_running;
}

void StartInProgress::end() {
    {
        std::lock_guard lock(m_mutex);
        m_running = false;
    }
    m_ended.notify_all();
}

bool StartInProgress::program_ending() const {
    std::lock_guard lock(m_mutex);
    return m_ending;
}

void StartInProgress::end_program() {
    std::unique_lock lock(m_mutex);
    m_ending = true;
    m_ended.wait(lock, [this] { return !m_running; });
}

std::shared_ptr<StartInProgress> start_in_progress(const fw::AppHandle& app) {
    // The first one registered is the one both sides get.
    app.manage_new<StartInProgress>();
    return app.try_state<StartInProgress>();
}

StartSpan::StartSpan(const fw::AppHandle& app) : m_start(start_in_progress(app)), m_open(m_start->begin()) {}

StartSpan::~StartSpan() { end(); }

void StartSpan::end() {
    if (m_open)
        m_start->end();
    m_open = false;
}

}  // namespace zelv
