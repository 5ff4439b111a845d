#include "src/printer/device_turns.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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
    const asio::execution_context* context = nullptr;
    Grant grant;
};

struct Line {
    std::uint64_t holder = 0;               // The ticket whose turn it is; 0 for none.
    std::map<std::uint64_t, Waiter> waiting;  // By ticket: the order the calls came in.
};

}  // namespace

// Every device's line, process-wide: each request opens its own connection to the
// device, so nothing narrower sees them all. The tickets count the calls as they come.
class DeviceLines {
public:
    std::uint64_t take_place() {
        std::lock_guard lock(m_mutex);
        const std::uint64_t ticket = ++m_last_ticket;
        m_unplaced.insert(ticket);
        return ticket;
    }

    void leave_place(std::uint64_t ticket) {
        std::unique_lock lock(m_mutex);
        m_unplaced.erase(ticket);
        grant_ready(lock);
    }

    void join(std::uint64_t ticket, const std::string& device, const asio::execution_context* context, Grant grant) {
        std::unique_lock lock(m_mutex);
        m_unplaced.erase(ticket);
        m_lines[device].waiting.emplace(ticket, Waiter{context, std::move(grant)});
        grant_ready(lock);
    }

    void end_turn(const std::string& device, std::uint64_t ticket) {
        std::unique_lock lock(m_mutex);
        const auto found = m_lines.find(device);
        if (found == m_lines.end() || found->second.holder != ticket)
            return;
        found->second.holder = 0;
        grant_ready(lock);
    }

    // The waiters of an ending context leave their lines; their handlers are destroyed
    // here, outside the lock, since that ends their coroutines.
    void leave(const asio::execution_context& context) {
        std::vector<Grant> dropped;
        std::unique_lock lock(m_mutex);
        for (auto& [device, line] : m_lines)
            for (auto waiter = line.waiting.begin(); waiter != line.waiting.end();) {
                if (waiter->second.context != &context) {
                    ++waiter;
                    continue;
                }
                dropped.push_back(std::move(waiter->second.grant));
                waiter = line.waiting.erase(waiter);
            }
        grant_ready(lock);
    }

private:
    // Gives each free device its first waiter, unless a call that came before that
    // waiter has not yet said where it goes: it might go to the same device. Unlocks.
    void grant_ready(std::unique_lock<std::mutex>& lock) {
        const std::uint64_t first_unplaced = m_unplaced.empty() ? UINT64_MAX : *m_unplaced.begin();
        std::vector<std::pair<Grant, DeviceTurn>> granted;
        for (auto line = m_lines.begin(); line != m_lines.end();) {
            auto& [device, state] = *line;
            if (state.holder == 0 && !state.waiting.empty() && state.waiting.begin()->first < first_unplaced) {
                auto first = state.waiting.extract(state.waiting.begin());
                state.holder = first.key();
                granted.emplace_back(std::move(first.mapped().grant), DeviceTurn(device, first.key()));
            }
            line = state.holder == 0 && state.waiting.empty() ? m_lines.erase(line) : std::next(line);
        }
        lock.unlock();
        for (auto& [grant, turn] : granted)
            grant(std::move(turn));
    }

    std::mutex m_mutex;
    std::uint64_t m_last_ticket = 0;
    std::set<std::uint64_t> m_unplaced;  // Tickets taken, in no line yet.
    std::map<std::string, Line> m_lines;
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

PlaceInLine::~PlaceInLine() { leave(); }

void PlaceInLine::leave() {
    if (const std::uint64_t ticket = std::exchange(m_ticket, 0); ticket != 0)
        lines().leave_place(ticket);
}

PlaceInLine take_place_in_line() { return PlaceInLine(lines().take_place()); }

asio::awaitable<DeviceTurn> await_device_turn(PlaceInLine& place, const std::string& device) {
    asio::execution_context& context = asio::query(co_await asio::this_coro::executor, asio::execution::context);
    (void)asio::use_service<WaitersOfContext>(context);
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(DeviceTurn)>(
        [&](auto handler) {
            const std::uint64_t ticket = std::exchange(place.m_ticket, 0);
            lines().join(ticket, device, &context, [handler = std::move(handler)](DeviceTurn turn) mutable {
                const auto executor = asio::get_associated_executor(handler);
                asio::post(executor, [handler = std::move(handler), turn = std::move(turn)]() mutable {
                    std::move(handler)(std::move(turn));
                });
            });
        },
        asio::use_awaitable);
}

}  // namespace zelv::printer
