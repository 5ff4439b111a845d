/*
 * Supplies a virtual clock and a scriptable Bluetooth LE central for the printer's BLE tests.
 * VirtualClock::run drives a coroutine on a private io_context. When no ready work is left, it
 * moves the time to the earliest pending pause and wakes it. FakeBleCentral answers each platform
 * call from public fields the test sets, logs calls with the virtual time, and spends its
 * operation durations as pauses on that clock. A test builds the clock, hands it to the central,
 * then runs the code under test through run.
 */
#pragma once
// A Bluetooth LE central of the test's own, on a virtual clock: time stands still
// while anything can run and jumps to the next pause's end when nothing can, so the
// bounds of many seconds are tried at once and exactly.

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "src/platform/ble_central.hpp"
#include "src/printer/ble_clock.hpp"
#include "tests/peers/run_coroutine.hpp"

namespace zelv::printer::ble_fake {

using std::chrono::milliseconds;

// An operation that never completes unless cancelled: a printer that does not answer.
inline constexpr milliseconds never = std::chrono::hours(24);

class VirtualClock final : public BleClock {
public:
    // Virtual milliseconds since the clock was made; only advance moves it.
    milliseconds now() const { return m_now; }

    asio::awaitable<void> pause(milliseconds duration) override {
        // The timer never expires by itself and ends only when cancelled. It is held by shared_ptr
        // here and by weak_ptr in the list, so a pause whose coroutine has finished drops out of
        // the list.
        auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                          asio::steady_timer::time_point::max());
        // The sequence breaks ties between pauses that end at the same instant, waking them in the
        // order they began.
        m_sleepers.push_back({m_now + duration, m_next_sequence++, timer});
        // Woken by advance() or cancelled by a bound: either way the pause is over.
        std::error_code ignored;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }

    // Runs the task to its end, moving the time on whenever nothing else can run.
    template <class T>
    T run(asio::awaitable<T> task) {
        // Each run uses a fresh context, so no work left from an earlier run gets in.
        asio::io_context io;
        std::optional<T> result;
        bool done = false;
        std::exception_ptr escaped;
        // The completion handler marks the task done on both outcomes and keeps any escaped
        // exception.
        asio::co_spawn(io, peers::store_result(result, std::move(task)), [&](std::exception_ptr e) {
            escaped = e;
            done = true;
        });
        while (!done) {
            // Clears the stopped state a previous poll leaves when it runs out of ready work;
            // without this, later polls would return at once.
            io.restart();
            // Time moves only when a poll ran nothing. Example: pauses of 100 ms and 50 ms begun
            // at 0 move the clock to 50 and wake the shorter one, then to 100. With no pause left,
            // the deadlock becomes a logic error instead of a hang.
            if (io.poll() == 0 && !done && !advance())
                throw std::logic_error("the task waits for something that never comes");
        }
        if (escaped)
            std::rethrow_exception(escaped);
        return std::move(*result);
    }

private:
    struct Sleeper {
        milliseconds until;
        int sequence;
        std::weak_ptr<asio::steady_timer> timer;
    };

    // Wakes the pause that ends first; false when no pause is waiting.
    bool advance() {
        // Drops pauses whose timer is already gone, so a wait that ended another way neither moves
        // the clock nor is chosen.
        std::erase_if(m_sleepers, [](const Sleeper& s) { return s.timer.expired(); });
        if (m_sleepers.empty())
            return false;
        auto first = std::ranges::min_element(
            m_sleepers, [](const Sleeper& a, const Sleeper& b) { return std::tie(a.until, a.sequence) < std::tie(b.until, b.sequence); });
        // The clock is set to the pause's end before waking it, so the woken code sees that time
        // as now.
        m_now = first->until;
        if (auto timer = first->timer.lock())
            timer->cancel();
        // Erased so the same pause cannot be woken a second time.
        m_sleepers.erase(first);
        return true;
    }

    milliseconds m_now{0};
    int m_next_sequence = 0;
    std::vector<Sleeper> m_sleepers;
};

// A peripheral as the central reports it. The advertisement defaults to present but empty, and
// nullopt stands for a peripheral without properties; properties_fail makes reading them fail
// instead.
struct FakePeripheral {
    std::array<std::uint8_t, 6> address{};
    std::optional<platform::BleAdvertisement> advertisement = platform::BleAdvertisement{};
    bool properties_fail = false;
    bool connected = false;
    std::vector<platform::BleService> services;
};

// printer_id spells this address in colon-separated hex.
inline constexpr std::array<std::uint8_t, 6> printer_address{0xAA, 0xBB, 0xCC, 0x0D, 0xEE, 0x0F};
// Kept a C text: the fake's records and calls take std::string, which it converts to.
inline constexpr const char* printer_id = "AA:BB:CC:0D:EE:0F";

// Operations log what they were asked, with the virtual time, into `calls`.
class FakeBleCentral final : public platform::BleCentral {
public:
    // Keeps a reference, so the clock must outlive the central.
    explicit FakeBleCentral(VirtualClock& clock) : m_clock(clock) {}

    // What the radio does; a set failure text makes the operation fail with it.
    std::size_t adapter_count = 1;
    // When set, each text makes the matching operation fail with it; unset means success.
    std::optional<std::string> adapters_failure, scan_failure, peripherals_failure, connect_failure,
        discovery_failure, is_connected_failure;
    std::vector<FakePeripheral> peripherals;
    // Example: with 3, the first two successful calls see no peripherals. Failed calls are not
    // counted, because they return before the count moves.
    int seen_from_look = 1;  // The peripherals show from this call of ble_peripherals on.
    // Each duration is spent as a pause on the virtual clock, so the code under test sees that
    // much time pass.
    milliseconds connect_takes{0}, discovery_takes{0}, write_takes{0}, disconnect_takes{0};
    // The write whose index equals this one fails after its pause.
    std::optional<std::size_t> failing_write;  // Counted from 0.

    std::vector<std::string> calls;
    // written, write_types and written_to grow together, one entry per write call, failed writes
    // included.
    std::vector<std::vector<std::uint8_t>> written;
    std::vector<platform::BleWriteType> write_types;
    std::vector<std::string> written_to;  // Characteristic handles.

    asio::awaitable<fw::Result<std::vector<platform::BleAdapter>>> ble_adapters() override {
        log("adapters");
        if (adapters_failure)
            co_return fw::fail(*adapters_failure);
        std::vector<platform::BleAdapter> adapters;
        // Adapter handles are "hci0", "hci1" and so on; a count of 0 answers an empty list.
        for (std::size_t i = 0; i < adapter_count; ++i)
            adapters.push_back({"hci" + std::to_string(i)});
        co_return adapters;
    }

    asio::awaitable<fw::Status> ble_start_scan(const platform::BleAdapter& adapter,
                                              std::vector<std::string> filter) override {
        log("start_scan " + adapter.handle + (filter.empty() ? "" : " filtered"));
        co_return outcome(scan_failure);
    }

    asio::awaitable<fw::Result<std::vector<platform::BlePeripheral>>> ble_peripherals(
        const platform::BleAdapter&) override {
        log("peripherals");
        if (peripherals_failure)
            co_return fw::fail(*peripherals_failure);
        std::vector<platform::BlePeripheral> seen;
        // A peripheral's handle is its index in peripherals, as text, which of turns back into the
        // index.
        if (++m_looks >= seen_from_look)
            for (std::size_t i = 0; i < peripherals.size(); ++i)
                seen.push_back({std::to_string(i), peripherals[i].address});
        co_return seen;
    }

    asio::awaitable<fw::Result<std::optional<platform::BleAdvertisement>>> ble_peripheral_properties(
        const platform::BlePeripheral& peripheral) override {
        // Property reads and ble_services are not logged, so they never show in calls.
        const auto& fake = of(peripheral);
        if (fake.properties_fail)
            co_return fw::fail("properties unreadable");
        co_return fake.advertisement;
    }

    asio::awaitable<void> ble_stop_scan(const platform::BleAdapter&) override {
        log("stop_scan");
        co_return;
    }

    asio::awaitable<fw::Result<bool>> ble_is_connected(const platform::BlePeripheral& peripheral) override {
        log("is_connected");
        if (is_connected_failure)
            co_return fw::fail(*is_connected_failure);
        co_return of(peripheral).connected;
    }

    asio::awaitable<fw::Status> ble_connect(const platform::BlePeripheral&) override {
        log("connect");
        co_await m_clock.pause(connect_takes);
        co_return outcome(connect_failure);
    }

    asio::awaitable<fw::Status> ble_discover_services(const platform::BlePeripheral&) override {
        log("discover");
        co_await m_clock.pause(discovery_takes);
        co_return outcome(discovery_failure);
    }

    std::vector<platform::BleService> ble_services(const platform::BlePeripheral& peripheral) override {
        return of(peripheral).services;
    }

    asio::awaitable<fw::Status> ble_write(const platform::BlePeripheral&, const platform::BleCharacteristic& target,
                                         std::span<const std::uint8_t> bytes, platform::BleWriteType type) override {
        // Taken before recording, so the index counts writes from 0 across the whole test.
        const std::size_t index = written.size();
        log("write");
        written.emplace_back(bytes.begin(), bytes.end());
        write_types.push_back(type);
        written_to.push_back(target.handle);
        co_await m_clock.pause(write_takes);
        // The refusal check comes before the permission check, so the chosen write fails even on a
        // writable characteristic.
        if (failing_write == index)
            co_return fw::fail("write refused");
        // A target that allows neither kind of write is refused after the pause.
        if (!(target.properties & (platform::ble_write_with_response | platform::ble_write_without_response)))
            co_return fw::fail("not permitted");
        co_return fw::ok();
    }

    asio::awaitable<void> ble_disconnect(const platform::BlePeripheral&) override {
        log("disconnect");
        co_await m_clock.pause(disconnect_takes);
    }

    // The operations' names without their times.
    std::vector<std::string> names() const {
        // Strips the " @<time>" tail, so "connect @150" becomes "connect".
        std::vector<std::string> result;
        for (const auto& call : calls)
            result.push_back(call.substr(0, call.find(" @")));
        return result;
    }

private:
    // Each entry is the operation text, then " @" and the virtual milliseconds, e.g. "start_scan
    // hci0 filtered @0".
    void log(const std::string& what) { calls.push_back(fmt::format("{} @{}", what, m_clock.now().count())); }

    static fw::Status outcome(const std::optional<std::string>& failure) {
        return failure ? fw::Status(fw::fail(*failure)) : fw::ok();
    }

    const FakePeripheral& of(const platform::BlePeripheral& peripheral) const {
        // stoul throws on a non-numeric handle, and at throws std::out_of_range for an index past
        // the list.
        return peripherals.at(std::stoul(peripheral.handle));
    }

    VirtualClock& m_clock;
    int m_looks = 0;
};

}  // namespace zelv::printer::ble_fake
