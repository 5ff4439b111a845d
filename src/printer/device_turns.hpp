#pragma once
// Requests to one device take turns, in the order the calls reached the native side.
// A request takes its place in line as its call arrives, before its record is read,
// since only the record says which device it goes to; once read, it joins that
// device's line at its place, or leaves the line. It starts when every request to
// its device that took a place before it has ended, and every earlier request has
// joined a line or left, as each does once its record and payload are read. A
// coroutine awaits its turn without holding a thread.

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

// A request's place in line before it knows its device. Destroyed unused (a refused
// request, or one for the spooler, which queues its jobs itself), it leaves the line
// and the requests behind it go on.
class PlaceInLine {
public:
    PlaceInLine(PlaceInLine&& other) noexcept : m_ticket(std::exchange(other.m_ticket, 0)) {}
    PlaceInLine& operator=(PlaceInLine&&) = delete;
    ~PlaceInLine();

    // The request goes to no device's line: the requests behind it go on now.
    void leave();

private:
    friend PlaceInLine take_place_in_line();
    friend asio::awaitable<DeviceTurn> await_device_turn(PlaceInLine& place, const std::string& device);
    explicit PlaceInLine(std::uint64_t ticket) : m_ticket(ticket) {}

    std::uint64_t m_ticket = 0;  // 0: in a device's line, or left.
};

// Called as the request's call arrives.
PlaceInLine take_place_in_line();

// Joins the device's line at the place and suspends the coroutine until its turn
// comes; the wait is not cancelled, as every request ahead of it is bounded. When
// the coroutine's execution context ends while it waits, it leaves the line, and its
// handler is destroyed on the thread that ends the context.
asio::awaitable<DeviceTurn> await_device_turn(PlaceInLine& place, const std::string& device);

}  // namespace zelv::printer
