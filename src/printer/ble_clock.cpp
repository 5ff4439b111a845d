/*
 * Supplies the real-time BleClock as one function-local static whose pause waits on an Asio steady
 * timer made on the awaiting coroutine's own executor.
 */
#include "src/printer/ble_clock.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace zelv::printer {

namespace {

class SteadyBleClock final : public BleClock {
public:
    asio::awaitable<void> pause(std::chrono::milliseconds duration) override {
        asio::steady_timer timer(co_await asio::this_coro::executor, duration);
        co_await timer.async_wait(asio::use_awaitable);
    }
};

}  // namespace

BleClock& steady_ble_clock() {
    static SteadyBleClock clock;
    return clock;
}

}  // namespace zelv::printer
