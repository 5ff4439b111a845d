#pragma once
// The backend start as the exit sees it. The start registers PostgreSQL and the API
// service only once each runs, and the exit stops only what is registered: so the exit
// waits for a start that is under way to register what it started, or to fail, and a
// start that would begin once the program is ending starts nothing.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "framework/app/app_handle.hpp"

namespace zelv {

// Managed state, made by whichever of the start thread and the exit comes first.
class StartInProgress {
public:
    // Start thread: false when the program is ending already.
    bool begin();
    // Start thread: what it started is registered, or it failed.
    void end();
    bool program_ending() const;
    // Exit: no start begins from now on, and one under way has ended when this returns.
    // The wait has the start's own bounds: each of its steps has one.
    void end_program();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_running = false;
    bool m_ending = false;
};

std::shared_ptr<StartInProgress> start_in_progress(const fw::AppHandle& app);

// The start thread's span of a start, which ends at the latest with its scope.
class StartSpan {
public:
    explicit StartSpan(const fw::AppHandle& app);
    ~StartSpan();
    StartSpan(const StartSpan&) = delete;
    StartSpan& operator=(const StartSpan&) = delete;

    // False when the program was ending already: then the start starts nothing.
    bool begun() const { return m_open; }
    // The start goes no further: the exit stops what it has registered.
    bool program_ending() const { return m_start->program_ending(); }
    void end();

private:
    std::shared_ptr<StartInProgress> m_start;
    bool m_open = false;
};

}  // namespace zelv
