#pragma once
// The asynchronous runtime: one Asio executor over a pool of worker threads on
// which the commands that answer later run, and beside it the pool for blocking work
// (framework/runtime/blocking_work.hpp), so that no blocking call ever holds a worker.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>

#include "framework/runtime/blocking_work.hpp"

namespace fw {

// The text of an exception that escaped a task: its what(), or a text saying that it
// was no std::exception.
std::string escaped_exception_text(std::exception_ptr escaped);

class Runtime {
public:
    // Workers: as many as the machine has cores, at least four; 0 picks that. Blocking
    // work runs on at most `blocking_threads` threads of its own.
    explicit Runtime(std::size_t threads = 0, std::size_t blocking_threads = blocking_thread_cap);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::any_io_executor executor() const;
    // How many worker threads run the tasks.
    std::size_t worker_count() const;

    // Called on the task's worker with the text of an exception that escaped the task,
    // after its line was logged: for example to answer the call the task was serving.
    using TaskFailed = std::function<void(std::string_view what)>;

    // Runs the task on a worker; tasks may run side by side. An exception that escapes
    // the task ends that task alone.
    void spawn(std::function<void()> task, TaskFailed on_failure = {}) const;

    // Runs the task, which may block, on a thread of the pool for blocking work, now
    // or once a thread is free; an escaping exception as for spawn. A task that no
    // thread can be started for fails with the system's text.
    void spawn_blocking(std::function<void()> task, TaskFailed on_failure = {}) const;

    // Runs the task on a worker once the delay has passed; an escaping exception as for spawn.
    void after(std::chrono::milliseconds delay, std::function<void()> task) const;

    // Waits for the tasks that are running on the workers and ends them; drops queued
    // work, timers and the coroutines that wait; drops the queued blocking tasks and
    // leaves those that run to end on their own threads, without waiting for them.
    void shutdown();

private:
    struct Pool;
    std::unique_ptr<Pool> m_pool;
};

}  // namespace fw
