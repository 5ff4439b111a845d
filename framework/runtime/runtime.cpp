#include "framework/runtime/runtime.hpp"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include "framework/base/stderr_line.hpp"

namespace fw {

namespace {

// The workers, whose services can end before the pool is destroyed.
struct Workers : asio::thread_pool {
    using asio::thread_pool::thread_pool;
    // Destroys the handlers still queued, and with them the coroutines that wait: what
    // they hold (a bus connection, a device's turn, the application) goes now, not
    // whenever the last holder of the runtime lets it go.
    void end_services() { shutdown(); }
};

}  // namespace

struct Runtime::Pool {
    Pool(std::size_t threads, std::size_t blocking_threads)
        : pool(threads), threads(threads), blocking(asio::make_service<BlockingWork>(pool, blocking_threads)) {}
    Workers pool;
    std::size_t threads;
    BlockingWork& blocking;
};

namespace {

constexpr std::string_view task_failed_line = "[fw] a runtime task ended with an exception: {}";
constexpr std::string_view unknown_exception_text = "an exception that is not a std::exception";

std::size_t default_threads() { return std::max<std::size_t>(4, std::thread::hardware_concurrency()); }

// One worker's whole pool would end with an escaping exception (std::terminate): it
// ends the task alone, with a line, and whoever waits on the task hears of it.
void run_guarded(const std::function<void()>& task, const Runtime::TaskFailed& on_failure) noexcept {
    std::string what;
    try {
        task();
        return;
    } catch (...) {
        what = escaped_exception_text(std::current_exception());
    }
    print_to_stderr(task_failed_line, what);
    if (on_failure)
        on_failure(what);
}

}  // namespace

std::string escaped_exception_text(std::exception_ptr escaped) {
    try {
        std::rethrow_exception(escaped);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return std::string(unknown_exception_text);
    }
}

Runtime::Runtime(std::size_t threads, std::size_t blocking_threads)
    : m_pool(std::make_unique<Pool>(threads == 0 ? default_threads() : threads, blocking_threads)) {}

Runtime::~Runtime() { shutdown(); }

asio::any_io_executor Runtime::executor() const { return m_pool->pool.get_executor(); }

std::size_t Runtime::worker_count() const { return m_pool->threads; }

void Runtime::spawn(std::function<void()> task, TaskFailed on_failure) const {
    asio::post(m_pool->pool, [task = std::move(task), on_failure = std::move(on_failure)] {
        run_guarded(task, on_failure);
    });
}

void Runtime::spawn_blocking(std::function<void()> task, TaskFailed on_failure) const {
    m_pool->blocking.post({.run = [task = std::move(task), on_failure] { run_guarded(task, on_failure); },
                           .refuse =
                               [on_failure](std::string_view why) {
                                   if (on_failure)
                                       on_failure(why);
                               }});
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> task) const {
    auto timer = std::make_shared<asio::steady_timer>(m_pool->pool.get_executor(), delay);
    timer->async_wait([timer, task = std::move(task)](const std::error_code& error) {
        if (!error)
            run_guarded(task, {});
    });
}

void Runtime::shutdown() {
    if (!m_pool)
        return;
    m_pool->pool.stop();
    m_pool->pool.join();
    m_pool->blocking.end();
    m_pool->pool.end_services();
}

}  // namespace fw
