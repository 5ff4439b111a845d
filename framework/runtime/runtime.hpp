#pragma once
// The asynchronous runtime: one Asio executor over a pool of worker threads on
// which the commands that answer later run, blocking work included.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>

namespace fw {

// The text of an exception that escaped a task: its what(), or a text saying that it
// was no std::exception.
std::string escaped_exception_text(std::exception_ptr escaped);

class Runtime {
public:
    // Threads: at least four, since commands block their worker while they wait on devices.
    explicit Runtime(std::size_t threads = 0);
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

    // Runs the task on a worker once the delay has passed; an escaping exception as for spawn.
    void after(std::chrono::milliseconds delay, std::function<void()> task) const;

    // Drops queued work and timers, waits for the tasks that are running, ends the workers.
    void shutdown();

private:
    struct Pool;
    std::unique_ptr<Pool> m_pool;
};

}  // namespace fw
