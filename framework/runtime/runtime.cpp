#include "framework/runtime/runtime.hpp"

#include <algorithm>
#include <thread>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

namespace fw {

struct Runtime::Pool {
    explicit Pool(std::size_t threads) : pool(threads), threads(threads) {}
    asio::thread_pool pool;
    std::size_t threads;
};

namespace {

std::size_t default_threads() { return std::max<std::size_t>(4, std::thread::hardware_concurrency()); }

}  // namespace

Runtime::Runtime(std::size_t threads) : m_pool(std::make_unique<Pool>(threads == 0 ? default_threads() : threads)) {}

Runtime::~Runtime() { shutdown(); }

asio::any_io_executor Runtime::executor() const { return m_pool->pool.get_executor(); }

std::size_t Runtime::worker_count() const { return m_pool->threads; }

void Runtime::spawn(std::function<void()> task) const { asio::post(m_pool->pool, std::move(task)); }

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> task) const {
    auto timer = std::make_shared<asio::steady_timer>(m_pool->pool.get_executor(), delay);
    timer->async_wait([timer, task = std::move(task)](const std::error_code& error) {
        if (!error)
            task();
    });
}

void Runtime::shutdown() {
    if (!m_pool)
        return;
    m_pool->pool.stop();
    m_pool->pool.join();
}

}  // namespace fw
