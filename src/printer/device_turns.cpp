#include "src/printer/device_turns.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>
#include <asio/query.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace zelv::printer {
namespace {

// Hands the turn to a waiter. The turn travels with an awaiting coroutine's handler
// until it resumes: a handler that its ending context destroys passes the turn on.
using Grant = std::move_only_function<void(DeviceTurn)>;

struct Waiter {
    std::uint64_t ticket = 0;
    const asio::execution_context* context = nullptr;  // None for a blocked thread.
    Grant grant;                                       // Empty once granted.
};

}  // namespace

// Every device's line, process-wide: each request opens its own connection to the
// device, so nothing narrower sees them all. The first in a line holds the turn.
class DeviceLines {
public:
    void join(const std::string& device, const asio::execution_context* context, Grant grant) {
        std::unique_lock lock(m_mutex);
        const std::uint64_t ticket = ++m_last_ticket;
        auto& line = m_lines[device];
        line.push_back({ticket, context, std::move(grant)});
        if (line.size() > 1)
            return;
        Grant first = std::exchange(line.front().grant, {});
        lock.unlock();
        first(DeviceTurn(device, ticket));
    }

    void end_turn(const std::string& device, std::uint64_t ticket) {
        std::unique_lock lock(m_mutex);
        const auto found = m_lines.find(device);
        if (found == m_lines.end() || found->second.empty() || found->second.front().ticket != ticket)
            return;
        auto& line = found->second;
        line.pop_front();
        if (line.empty()) {
            m_lines.erase(found);
            return;
        }
        const std::uint64_t next = line.front().ticket;
        Grant grant = std::exchange(line.front().grant, {});
        lock.unlock();
        grant(DeviceTurn(device, next));
    }

    // The waiters of an ending context leave their lines; their handlers are destroyed
    // here, outside the lock, since that ends their coroutines.
    void leave(const asio::execution_context& context) {
        std::vector<Grant> dropped;
        {
            std::lock_guard lock(m_mutex);
            for (auto& [device, line] : m_lines)
                std::erase_if(line, [&](Waiter& waiter) {
                    if (waiter.context != &context || !waiter.grant)
                        return false;
                    dropped.push_back(std::move(waiter.grant));
                    return true;
                });
        }
    }

private:
    std::mutex m_mutex;
    std::uint64_t m_last_ticket = 0;
    std::map<std::string, std::deque<Waiter>> m_lines;
};

namespace {

DeviceLines& lines() {
    static DeviceLines all;
    return all;
}

// Made at a context's first wait, so after the strands its coroutines run on: it
// shuts down before them, while their handlers can still be destroyed.
class WaitersOfContext final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit WaitersOfContext(asio::execution_context& context) : service(context) {}

private:
    void shutdown() override { lines().leave(context()); }
};

}  // namespace

DeviceTurn::DeviceTurn(DeviceTurn&& other) noexcept
    : m_device(std::move(other.m_device)), m_ticket(std::exchange(other.m_ticket, 0)) {}

DeviceTurn& DeviceTurn::operator=(DeviceTurn&& other) noexcept {
    if (this != &other) {
        DeviceTurn ended(std::move(*this));
        m_device = std::move(other.m_device);
        m_ticket = std::exchange(other.m_ticket, 0);
    }
    return *this;
}

DeviceTurn::~DeviceTurn() {
    if (m_ticket != 0)
        lines().end_turn(m_device, m_ticket);
}

asio::awaitable<DeviceTurn> await_device_turn(std::string device) {
    asio::execution_context& context = asio::query(co_await asio::this_coro::executor, asio::execution::context);
    (void)asio::use_service<WaitersOfContext>(context);
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(DeviceTurn)>(
        [&](auto handler) {
            lines().join(device, &context, [handler = std::move(handler)](DeviceTurn turn) mutable {
                const auto executor = asio::get_associated_executor(handler);
                asio::post(executor, [handler = std::move(handler), turn = std::move(turn)]() mutable {
                    std::move(handler)(std::move(turn));
                });
            });
        },
        asio::use_awaitable);
}

DeviceTurn wait_for_device_turn(std::string device) {
    // Shared, so that the granting thread may still hold it as this one returns.
    struct Handover {
        std::mutex mutex;
        std::condition_variable given;
        std::optional<DeviceTurn> turn;
    };
    const auto handover = std::make_shared<Handover>();
    lines().join(device, nullptr, [handover](DeviceTurn turn) {
        std::lock_guard lock(handover->mutex);
        handover->turn.emplace(std::move(turn));
        handover->given.notify_one();
    });
    std::unique_lock lock(handover->mutex);
    handover->given.wait(lock, [&] { return handover->turn.has_value(); });
    return std::move(*handover->turn);
}

}  // namespace zelv::printer
