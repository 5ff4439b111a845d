#pragma once
// What the Bluetooth LE paths wait with: pauses that suspend the awaiting coroutine,
// and bounds around one operation. Tests give a virtual clock, so that the bounds
// are tried without waiting for them.

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>

namespace zelv::printer {

class BleClock {
public:
    virtual ~BleClock() = default;
    // Suspends the calling coroutine for `duration`; ends early when cancelled.
    virtual asio::awaitable<void> pause(std::chrono::milliseconds duration) = 0;
};

// Asio's steady timers on the awaiting coroutine's executor.
BleClock& steady_ble_clock();

// The operation's result, or none when `limit` ran out first; the operation is then
// cancelled (a pending call's reply is abandoned), and this returns once it has
// stopped.
template <class T>
asio::awaitable<std::optional<T>> bounded(BleClock& clock, std::chrono::milliseconds limit,
                                          asio::awaitable<T> operation) {
    using namespace asio::experimental::awaitable_operators;
    auto outcome = co_await (std::move(operation) || clock.pause(limit));
    if (outcome.index() == 0)
        co_return std::optional<T>(std::get<0>(std::move(outcome)));
    co_return std::nullopt;
}

}  // namespace zelv::printer
