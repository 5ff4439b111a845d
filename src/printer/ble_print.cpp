/*
 * Drives one print to a Bluetooth LE printer through the platform central, taking every wait on a
 * BleClock so tests can run the bounds virtually. send_to_ble_printer chains the steps: adapter,
 * scan, repeated looks for the peripheral, an optional bounded connect, then print_connected for
 * bounded service discovery, characteristic choice and chunked writes, and finally a bounded
 * disconnect. Each bounded step's result passes through bounded_outcome, so a failure surfaces as
 * one user text. Discovery reuses the adapter and scan helpers.
 */
#include "src/printer/ble_print.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "src/printer/ble_uuid.hpp"

namespace zelv::printer {

using platform::BleCharacteristic;
using platform::BlePeripheral;
using namespace std::chrono_literals;

namespace {

// With the pause before each look, the peripheral is sought for about 20 × 500 ms = 10 s, plus the
// time each listing takes, before it counts as not found.
constexpr int peripheral_looks = 20;
constexpr auto look_interval = 500ms;
constexpr auto connect_limit = 12s;
constexpr auto discovery_limit = 10s;
// Each write carries at most this many bytes, so 400 bytes go out as 180, 180 and 40.
constexpr std::size_t chunk_size = 180;
constexpr auto write_limit = 10s;
// One pause follows each chunk and a longer one follows the last; 400 bytes in three chunks spend
// 3 × 20 ms + 400 ms = 460 ms pausing.
constexpr auto chunk_pause = 20ms;
constexpr auto final_pause = 400ms;
constexpr auto disconnect_limit = 5s;

constexpr std::string_view no_adapter_text = "Bluetooth adaptörü bulunamadı.";
constexpr std::string_view scan_failed_text = "BLE tarama başlatılamadı: {}";
constexpr std::string_view not_found_text =
    "Bluetooth yazıcı bulunamadı. Açık olduğundan, menzilde olduğundan ve başka bir cihaza (örn. telefon) bağlı "
    "olmadığından emin olun.";
constexpr std::string_view connect_timeout_text =
    "Bluetooth yazıcıya bağlanma zaman aşımına uğradı. Yazıcının açık, menzilde ve başka bir cihaza (telefon) bağlı "
    "olmadığından emin olun.";
constexpr std::string_view connect_failed_text = "Bluetooth yazıcıya bağlanılamadı: {}";
constexpr std::string_view discovery_timeout_text = "BLE servis keşfi zaman aşımına uğradı.";
constexpr std::string_view discovery_failed_text = "BLE servisleri okunamadı: {}";
constexpr std::string_view no_writable_text = "Yazılabilir BLE karakteristiği bulunamadı.";
constexpr std::string_view write_timeout_text = "BLE yazma zaman aşımına uğradı.";
constexpr std::string_view write_failed_text = "BLE yazma hatası: {}";

// The outcome of a bounded step: the time-out text, or the step's failure text
// around the central's own.
fw::Status bounded_outcome(const std::optional<fw::Status>& outcome, std::string_view timeout_text,
                           fmt::format_string<std::string_view> failed_text) {
    // A missing optional means the bound ran out first, and a present but failed status carries
    // the central's text into the step's format; only a present success is ok.
    if (!outcome)
        return fw::fail(timeout_text);
    if (!*outcome)
        return fw::fail(fmt::format(failed_text, std::string_view(outcome->error())));
    return fw::ok();
}

// Looks at the peripheral list until the device is there: the peripheral, none after
// the last look, or the central's failure to list.
asio::awaitable<fw::Result<std::optional<BlePeripheral>>> look_for_peripheral(platform::BleCentral& central,
                                                                              BleClock& clock,
                                                                              const platform::BleAdapter& adapter,
                                                                              const std::string& device_id) {
    // The pause comes before every look, including the first, so the scan has run half a second
    // before the list is first read; a listing failure ends the search at once.
    for (int look = 0; look < peripheral_looks; ++look) {
        co_await clock.pause(look_interval);
        auto peripherals = co_await central.ble_peripherals(adapter);
        if (!peripherals)
            co_return std::move(peripherals).take_failure();
        if (auto found = find_peripheral_by_id(*peripherals, device_id))
            co_return found;
    }
    co_return std::nullopt;
}

// The configured characteristic when it is there, whatever it allows; else the
// first that takes writes without response; else the first that takes writes.
std::optional<BleCharacteristic> choose_characteristic(const std::set<BleCharacteristic>& candidates,
                                                       const std::string& configured_uuid) {
    // Takes the first matching candidate in the set's order, so when several characteristics
    // qualify, the one the set orders first is chosen.
    const auto pick = [&](auto matches) -> std::optional<BleCharacteristic> {
        const auto found = std::ranges::find_if(candidates, matches);
        return found == candidates.end() ? std::nullopt : std::optional(*found);
    };
    // A configured UUID wins even when its properties allow no write at all; an unmatched one
    // falls through to the property tests.
    if (auto named = pick([&](const BleCharacteristic& c) { return c.uuid == configured_uuid; }))
        return named;
    if (auto unacknowledged =
            pick([](const BleCharacteristic& c) { return c.properties & platform::ble_write_without_response; }))
        return unacknowledged;
    return pick([](const BleCharacteristic& c) { return c.properties & platform::ble_write_with_response; });
}

asio::awaitable<fw::Status> write_chunks(platform::BleCentral& central, BleClock& clock,
                                         const BlePeripheral& peripheral, const BleCharacteristic& characteristic,
                                         std::span<const std::uint8_t> bytes) {
    // A characteristic allowing both kinds is written without response; one allowing neither,
    // which only the configured UUID can select, is written with response.
    const auto type = (characteristic.properties & platform::ble_write_without_response)
                          ? platform::BleWriteType::WithoutResponse
                          : platform::BleWriteType::WithResponse;
    for (std::size_t offset = 0; offset < bytes.size(); offset += chunk_size) {
        // The last chunk takes what is left: at offset 360 of 400 bytes, min(180, 40) gives 40.
        const auto chunk = bytes.subspan(offset, std::min(chunk_size, bytes.size() - offset));
        // Each chunk gets its own 10 s bound, and the first time-out or failure returns at once,
        // leaving later chunks unsent.
        const auto written =
            co_await bounded(clock, write_limit, central.ble_write(peripheral, characteristic, chunk, type));
        if (auto outcome = bounded_outcome(written, write_timeout_text, write_failed_text); !outcome)
            co_return outcome;
        co_await clock.pause(chunk_pause);
    }
    co_await clock.pause(final_pause);
    co_return fw::ok();
}

// Its result and its time-out are of no further interest.
asio::awaitable<void> disconnect_within_bound(platform::BleCentral& central, BleClock& clock,
                                              const BlePeripheral& peripheral) {
    using namespace asio::experimental::awaitable_operators;
    // Whichever finishes first ends the wait and the other is cancelled, so this takes at most
    // about 5 s.
    co_await (central.ble_disconnect(peripheral) || clock.pause(disconnect_limit));
}

// Everything between connecting and disconnecting.
asio::awaitable<fw::Status> print_connected(platform::BleCentral& central, BleClock& clock,
                                            const BlePeripheral& peripheral, const std::string& characteristic_uuid,
                                            std::span<const std::uint8_t> bytes) {
    const auto discovered = co_await bounded(clock, discovery_limit, central.ble_discover_services(peripheral));
    if (auto outcome = bounded_outcome(discovered, discovery_timeout_text, discovery_failed_text); !outcome)
        co_return outcome;
    // Characteristics are read only after discovery succeeded, and the configured UUID is compared
    // in its normalized form, so a four-character short form is matched expanded and lower-cased.
    const auto chosen = choose_characteristic(collect_characteristics(central.ble_services(peripheral)),
                                              normalize_ble_uuid(characteristic_uuid));
    if (!chosen)
        co_return fw::fail(no_writable_text);
    co_return co_await write_chunks(central, clock, peripheral, *chosen, bytes);
}

}  // namespace

asio::awaitable<fw::Result<platform::BleAdapter>> get_ble_adapter(platform::BleCentral& central) {
    auto adapters = co_await central.ble_adapters();
    if (!adapters)
        co_return std::move(adapters).take_failure();
    if (adapters->empty())
        co_return fw::fail(no_adapter_text);
    // Only the first adapter in the central's order is used.
    co_return adapters->front();
}

asio::awaitable<fw::Status> start_ble_scan(platform::BleCentral& central, const platform::BleAdapter& adapter) {
    auto started = co_await central.ble_start_scan(adapter, {});
    if (!started)
        co_return fw::fail(fmt::format(scan_failed_text, started.error()));
    co_return fw::ok();
}

std::optional<BlePeripheral> find_peripheral_by_id(const std::vector<BlePeripheral>& peripherals,
                                                   std::string_view device_id) {
    const auto found = std::ranges::find_if(
        peripherals, [&](const BlePeripheral& peripheral) { return platform::ble_peripheral_id(peripheral) == device_id; });
    return found == peripherals.end() ? std::nullopt : std::optional(*found);
}

std::set<BleCharacteristic> collect_characteristics(const std::vector<platform::BleService>& services) {
    std::set<BleCharacteristic> candidates;
    // Inserting into a set keeps one of any characteristics its ordering judges equal, whether
    // they come from one service or several.
    for (const auto& service : services)
        candidates.insert(service.characteristics.begin(), service.characteristics.end());
    return candidates;
}

asio::awaitable<fw::Status> send_to_ble_printer(platform::BleCentral& central, BleClock& clock,
                                                const BleConnection& connection, std::span<const std::uint8_t> bytes) {
    auto adapter = co_await get_ble_adapter(central);
    if (!adapter)
        co_return std::move(adapter).take_failure();
    if (auto started = co_await start_ble_scan(central, *adapter); !started)
        co_return started;
    auto found = co_await look_for_peripheral(central, clock, *adapter, connection.device_id);
    if (!found)
        co_return std::move(found).take_failure();  // The scan is left as it is on this path.
    // The scan is stopped before the not-found check, so it ends whether or not the peripheral
    // turned up.
    co_await central.ble_stop_scan(*adapter);
    if (!*found)
        co_return fw::fail(not_found_text);
    const BlePeripheral peripheral = **found;

    // A failed query counts as not connected, so a connect is attempted; an already connected
    // peripheral skips straight to printing and is still disconnected at the end.
    const auto connected = co_await central.ble_is_connected(peripheral);
    if (!connected || !*connected) {
        const auto connecting = co_await bounded(clock, connect_limit, central.ble_connect(peripheral));
        // The radio goes on trying a connect whose reply was dropped, and the printer
        // would connect after the failure was shown: a disconnect cancels it. A
        // connect that failed by itself made no connection to take down.
        if (!connecting)
            co_await disconnect_within_bound(central, clock, peripheral);
        // A connect that timed out or failed returns here, so print_connected runs only on a
        // peripheral that reported itself connected or whose connect succeeded.
        if (auto outcome = bounded_outcome(connecting, connect_timeout_text, connect_failed_text); !outcome)
            co_return outcome;
    }
    const fw::Status printed = co_await print_connected(central, clock, peripheral, connection.characteristic_uuid, bytes);
    // Runs whatever print_connected returned; the disconnect's own result is discarded, and the
    // caller sees the print's status.
    co_await disconnect_within_bound(central, clock, peripheral);
    co_return printed;
}

}  // namespace zelv::printer
