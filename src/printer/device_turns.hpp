#pragma once
// Requests to one device take turns: each one starts when every request that came
// before it to the same device has ended, in the order they came. A coroutine awaits
// its turn without holding a thread; a caller that blocks anyway waits on its own
// thread. Both stand in the same line.

#include <cstdint>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

namespace zelv::printer {

class DeviceLines;

// One request's turn at its device, until this is destroyed: then the next in line
// has it. A default-made turn holds nothing.
class DeviceTurn {
public:
    DeviceTurn() = default;
    DeviceTurn(DeviceTurn&& other) noexcept;
    DeviceTurn& operator=(DeviceTurn&& other) noexcept;
    ~DeviceTurn();

private:
    friend class DeviceLines;  // Only a line hands out turns.
    DeviceTurn(std::string device, std::uint64_t ticket) : m_device(std::move(device)), m_ticket(ticket) {}

    std::string m_device;
    std::uint64_t m_ticket = 0;  // 0: no turn held.
};

// Suspends the coroutine until the device's turn comes; the wait is not cancelled,
// as every request ahead of it is bounded. When the coroutine's execution context
// ends while it waits, it leaves the line, and its handler is destroyed on the
// thread that ends the context.
asio::awaitable<DeviceTurn> await_device_turn(std::string device);

// Blocks the calling thread until the device's turn comes.
DeviceTurn wait_for_device_turn(std::string device);

}  // namespace zelv::printer
