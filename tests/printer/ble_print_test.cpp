/*
 * Checks sending print bytes to a BLE printer against a fake central on a virtual clock. Each test
 * or table case builds a peripheral with GATT characteristics and sets failures or delays on the
 * fake. It then runs send_to_ble_printer through the print helper and checks the outcome text, the
 * recorded calls with their virtual times, and the bytes and write types the fake received. The
 * timings traced here are: the printer first seen at 500 ms, a 20 ms pause after each chunk, 400
 * ms before the disconnect, and separate bounds on connect, discovery, write and disconnect. Later
 * tests check collect_characteristics and normalize_ble_uuid directly.
 */
#include "src/printer/ble_print.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "src/printer/ble_uuid.hpp"
#include "tests/printer/fake_ble_central.hpp"

namespace zelv::printer {
namespace {

using platform::BleCharacteristic;
using platform::BleWriteType;
using ble_fake::FakeBleCentral;
using ble_fake::FakePeripheral;
using ble_fake::never;
using ble_fake::printer_address;
using ble_fake::printer_id;
using ble_fake::VirtualClock;
using Names = std::vector<std::string>;

// This is the GATT read bit alone, so a characteristic built with it has no write bit.
constexpr std::uint8_t read_only = 0x02;
constexpr std::uint8_t without_response = platform::ble_write_without_response;
constexpr std::uint8_t with_response = platform::ble_write_with_response;

// These are full 128-bit forms built on the Bluetooth base UUID. The fake's characteristics carry
// them, while tests often configure only the short form.
const std::string uuid_2af1 = "00002af1-0000-1000-8000-00805f9b34fb";
const std::string uuid_2af0 = "00002af0-0000-1000-8000-00805f9b34fb";
const std::string uuid_ff02 = "0000ff02-0000-1000-8000-00805f9b34fb";
const std::string service_uuid = "000018f0-0000-1000-8000-00805f9b34fb";

// Both texts are compared verbatim with the outcome's error.
const char* not_found_text =
    "Bluetooth yazıcı bulunamadı. Açık olduğundan, menzilde olduğundan ve başka bir cihaza (örn. telefon) bağlı "
    "olmadığından emin olun.";
const char* connect_timeout_text =
    "Bluetooth yazıcıya bağlanma zaman aşımına uğradı. Yazıcının açık, menzilde ve başka bir cihaza (telefon) bağlı "
    "olmadığından emin olun.";

// The handle is what the fake records in written_to, so a test can tell which characteristic was
// chosen even when two share a UUID.
BleCharacteristic characteristic(const std::string& uuid, std::uint8_t properties, const std::string& handle) {
    return {.uuid = uuid, .service_uuid = service_uuid, .properties = properties, .descriptors = {}, .handle = handle};
}

FakePeripheral printer_with(std::vector<BleCharacteristic> characteristics) {
    return {.address = printer_address, .services = {{service_uuid, std::move(characteristics)}}};
}

// The bytes run 0, 1, 2 and so on, wrapping at 256 because the type is uint8_t. Each chunk can
// then be checked against an exact slice of the input.
std::vector<std::uint8_t> bytes_of(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

// Ended is the virtual time read after the whole print returned, that is, the total time the
// request took.
struct Run {
    fw::Status outcome;
    std::chrono::milliseconds ended;
};

// A print to `device_id` with the configured characteristic, from virtual time 0.
Run print(FakeBleCentral& central, VirtualClock& clock, const std::vector<std::uint8_t>& bytes,
          const std::string& characteristic_uuid = uuid_2af1, const std::string& device_id = printer_id) {
    // The service UUID is left empty and no name is given, so only the device id and the
    // characteristic setting steer the choice.
    const BleConnection connection{.device_id = device_id,
                                   .device_name = std::nullopt,
                                   .service_uuid = "",
                                   .characteristic_uuid = characteristic_uuid};
    auto outcome = clock.run(send_to_ble_printer(central, clock, connection, bytes));
    return {std::move(outcome), clock.now()};
}

class BlePrint : public ::testing::Test {
protected:
    VirtualClock clock;
    FakeBleCentral central{clock};
};

// The trace for 181 bytes runs as follows. The printer is found on the first look at 500 ms. The
// first chunk of 180 bytes is written at 500 ms and the second, one byte, at 520 ms. Then 20 ms
// plus 400 ms pass before the disconnect at 940 ms.
TEST_F(BlePrint, WritesChunksWithPausesThenDisconnects) {
    central.peripherals = {printer_with({characteristic(uuid_ff02, without_response, "ff02")})};
    const auto bytes = bytes_of(181);
    const auto run = print(central, clock, bytes, "ff02");
    ASSERT_TRUE(run.outcome) << run.outcome.error();
    EXPECT_EQ(central.calls, (Names{"adapters @0", "start_scan hci0 @0", "peripherals @500", "stop_scan @500",
                                    "is_connected @500", "connect @500", "discover @500", "write @500", "write @520",
                                    "disconnect @940"}));
    ASSERT_EQ(central.written.size(), 2u);
    EXPECT_EQ(central.written[0], std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 180));
    EXPECT_EQ(central.written[1], std::vector<std::uint8_t>{bytes[180]});
    EXPECT_EQ(run.ended, std::chrono::milliseconds(940));
}

TEST_F(BlePrint, ChunkSizesFollowTheByteCount) {
    const struct {
        std::size_t count;
        std::vector<std::size_t> chunks;
    } cases[] = {{181, {180, 1}}, {360, {180, 180}}, {180, {180}}, {1, {1}}, {0, {}}};
    for (const auto& c : cases) {
        VirtualClock fresh_clock;
        FakeBleCentral fresh{fresh_clock};
        fresh.peripherals = {printer_with({characteristic(uuid_2af1, with_response, "2af1")})};
        const auto run = print(fresh, fresh_clock, bytes_of(c.count));
        ASSERT_TRUE(run.outcome) << c.count;
        std::vector<std::size_t> sizes;
        for (const auto& chunk : fresh.written)
            sizes.push_back(chunk.size());
        EXPECT_EQ(sizes, c.chunks) << c.count;
        // One look, 20 ms after each chunk, 400 ms at the end: also with nothing to write.
        EXPECT_EQ(run.ended.count(), 500 + 20 * static_cast<long>(c.chunks.size()) + 400) << c.count;
        // The disconnect is the last call even when nothing was written.
        EXPECT_EQ(fresh.names().back(), "disconnect") << c.count;
    }
}

// The configured UUID is trimmed, lowercased and expanded from its short form before matching. A
// form that cannot match falls back to the automatic choice. The automatic choice prefers write
// without response, takes the lowest UUID among equals (2af0 before ff02), and uses with response
// only when nothing else can be written.
TEST_F(BlePrint, CharacteristicChoiceAndWriteType) {
    const struct {
        const char* label;
        std::vector<BleCharacteristic> characteristics;
        std::string configured;
        std::string chosen;
        BleWriteType type;
    } cases[] = {
        {"upper-case short form", {characteristic(uuid_2af1, with_response, "2af1"), characteristic(uuid_2af0, without_response, "2af0")},
         "2AF1", "2af1", BleWriteType::WithResponse},
        {"blanks around a mixed-case short form", {characteristic(uuid_2af0, without_response, "2af0"), characteristic(uuid_2af1, with_response, "2af1")},
         " \t2aF1 ", "2af1", BleWriteType::WithResponse},
        {"full form in capitals", {characteristic(uuid_2af0, without_response, "2af0"), characteristic(uuid_2af1, with_response, "2af1")},
         "00002AF1-0000-1000-8000-00805F9B34FB", "2af1", BleWriteType::WithResponse},
        {"hyphen-less form never matches", {characteristic(uuid_2af1, with_response, "2af1"), characteristic(uuid_ff02, without_response, "ff02")},
         "00002af1000010008000 00805f9b34fb", "ff02", BleWriteType::WithoutResponse},
        {"braced form never matches", {characteristic(uuid_2af1, with_response, "2af1"), characteristic(uuid_ff02, without_response, "ff02")},
         "{00002af1-0000-1000-8000-00805f9b34fb}", "ff02", BleWriteType::WithoutResponse},
        {"two without-response candidates: the lower UUID", {characteristic(uuid_ff02, without_response, "ff02"), characteristic(uuid_2af0, without_response, "2af0")},
         "", "2af0", BleWriteType::WithoutResponse},
        {"with response only when nothing takes writes without", {characteristic(uuid_2af0, read_only, "2af0"), characteristic(uuid_ff02, with_response, "ff02")},
         "", "ff02", BleWriteType::WithResponse},
        {"both bits: without response", {characteristic(uuid_ff02, with_response | without_response, "ff02")},
         "", "ff02", BleWriteType::WithoutResponse},
    };
    // Three bytes fit in one chunk, so each case expects exactly one write and one recorded write
    // type.
    for (const auto& c : cases) {
        VirtualClock fresh_clock;
        FakeBleCentral fresh{fresh_clock};
        fresh.peripherals = {printer_with(c.characteristics)};
        const auto run = print(fresh, fresh_clock, bytes_of(3), c.configured);
        ASSERT_TRUE(run.outcome) << c.label << ": " << run.outcome.error();
        EXPECT_EQ(fresh.written_to, Names{c.chosen}) << c.label;
        ASSERT_EQ(fresh.write_types.size(), 1u) << c.label;
        EXPECT_EQ(fresh.write_types[0], c.type) << c.label;
    }
}

// The named characteristic wins over a writable one even though it is read-only. The write is
// tried with response, the fake refuses it, and the disconnect still follows.
TEST_F(BlePrint, NamedCharacteristicIsUsedEvenWhenItTakesNoWrites) {
    central.peripherals = {printer_with({characteristic(uuid_2af1, read_only, "2af1"),
                                         characteristic(uuid_ff02, without_response, "ff02")})};
    const auto run = print(central, clock, bytes_of(10), "2af1");
    ASSERT_FALSE(run.outcome);
    EXPECT_EQ(run.outcome.error(), "BLE yazma hatası: not permitted");
    EXPECT_EQ(central.written_to, Names{"2af1"});
    EXPECT_EQ(central.write_types, std::vector{BleWriteType::WithResponse});
    EXPECT_EQ(central.names().back(), "disconnect");
}

// The duplicate has the same service and UUID, so only the first one seen (handle "first") is
// kept. The result is ordered by UUID, which puts 2af0 ("lower") ahead of ff02.
TEST_F(BlePrint, CandidatesAreOrderedAndHeldOnce) {
    const auto a = characteristic(uuid_ff02, without_response, "first");
    auto same_as_a = a;
    same_as_a.handle = "second";
    const auto lower = characteristic(uuid_2af0, read_only, "lower");
    const auto candidates = collect_characteristics({{service_uuid, {a, lower}}, {service_uuid, {same_as_a}}});
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates.begin()->handle, "lower");
    EXPECT_EQ(std::next(candidates.begin())->handle, "first");
}

// The device id is matched exactly, with no case folding or trimming, so each of these cases fails
// just as a switched-off printer would.
TEST_F(BlePrint, PeripheralNotSeenFailsAfterTheLastLook) {
    const struct {
        const char* label;
        std::vector<FakePeripheral> peripherals;
        std::string device_id;
    } cases[] = {
        {"printer off", {}, printer_id},
        {"identifier differs in letter case", {printer_with({})}, "aa:bb:cc:0d:ee:0f"},
        {"identifier with a blank", {printer_with({})}, std::string(printer_id) + " "},
    };
    for (const auto& c : cases) {
        VirtualClock fresh_clock;
        FakeBleCentral fresh{fresh_clock};
        fresh.peripherals = c.peripherals;
        const auto run = print(fresh, fresh_clock, bytes_of(5), uuid_2af1, c.device_id);
        ASSERT_FALSE(run.outcome) << c.label;
        EXPECT_EQ(run.outcome.error(), not_found_text) << c.label;
        Names expected{"adapters", "start_scan hci0"};
        // There are twenty looks 500 ms apart, from 500 ms to 10000 ms, and only after the last
        // one does the scan stop.
        expected.insert(expected.end(), 20, "peripherals");
        expected.push_back("stop_scan");
        EXPECT_EQ(fresh.names(), expected) << c.label;
        EXPECT_EQ(run.ended, std::chrono::milliseconds(10000)) << c.label;
    }
}

TEST_F(BlePrint, PeripheralSeenOnALaterLook) {
    central.peripherals = {printer_with({characteristic(uuid_2af1, with_response, "2af1")})};
    // The printer becomes visible only from the twentieth look, the last one, and is still used.
    // Index 22 follows adapters, start_scan and the twenty peripherals calls.
    central.seen_from_look = 20;
    const auto run = print(central, clock, bytes_of(1));
    ASSERT_TRUE(run.outcome);
    EXPECT_EQ(central.calls[22], "stop_scan @10000");
}

TEST_F(BlePrint, AlreadyConnectedSkipsTheConnectButStillDisconnects) {
    central.peripherals = {printer_with({characteristic(uuid_2af1, with_response, "2af1")})};
    // is_connected is still asked, but a positive answer skips the connect, and the disconnect
    // still ends the print.
    central.peripherals[0].connected = true;
    ASSERT_TRUE(print(central, clock, bytes_of(1)).outcome);
    EXPECT_EQ(central.names(), (Names{"adapters", "start_scan hci0", "peripherals", "stop_scan", "is_connected",
                                      "discover", "write", "disconnect"}));
}

TEST_F(BlePrint, ConnectedStateThatCannotBeReadLeadsToAConnect) {
    central.peripherals = {printer_with({characteristic(uuid_2af1, with_response, "2af1")})};
    // A connected state that cannot be read counts as not connected, so call 5 is the connect.
    central.is_connected_failure = "no such property";
    ASSERT_TRUE(print(central, clock, bytes_of(1)).outcome);
    EXPECT_EQ(central.names()[5], "connect");
}

TEST_F(BlePrint, FailuresBeforeTheConnection) {
    const struct {
        const char* label;
        void (*arrange)(FakeBleCentral&);
        std::string text;
        Names calls;
    } cases[] = {
        {"no adapter", [](FakeBleCentral& c) { c.adapter_count = 0; }, "Bluetooth adaptörü bulunamadı.", {"adapters"}},
        {"adapters unlisted", [](FakeBleCentral& c) { c.adapters_failure = "bus gone"; }, "bus gone", {"adapters"}},
        {"scan refused", [](FakeBleCentral& c) { c.scan_failure = "busy"; }, "BLE tarama başlatılamadı: busy",
         {"adapters", "start_scan hci0"}},
        // No stop of the scan on this path.
        {"peripherals unlisted", [](FakeBleCentral& c) { c.peripherals_failure = "list failed"; }, "list failed",
         {"adapters", "start_scan hci0", "peripherals"}},
        // A failed connect is not followed by a disconnect.
        {"connect fails", [](FakeBleCentral& c) { c.connect_failure = "refused"; },
         "Bluetooth yazıcıya bağlanılamadı: refused",
         {"adapters", "start_scan hci0", "peripherals", "stop_scan", "is_connected", "connect"}},
        // A connect that timed out is still being tried: a disconnect cancels it.
        {"connect never answers", [](FakeBleCentral& c) { c.connect_takes = never; }, connect_timeout_text,
         {"adapters", "start_scan hci0", "peripherals", "stop_scan", "is_connected", "connect", "disconnect"}},
    };
    // A fresh clock and central per case keep the call lists apart; arrange runs after the printer
    // is added, so it can change its services.
    for (const auto& c : cases) {
        VirtualClock fresh_clock;
        FakeBleCentral fresh{fresh_clock};
        fresh.peripherals = {printer_with({characteristic(uuid_2af1, with_response, "2af1")})};
        c.arrange(fresh);
        const auto run = print(fresh, fresh_clock, bytes_of(5));
        ASSERT_FALSE(run.outcome) << c.label;
        EXPECT_EQ(run.outcome.error(), c.text) << c.label;
        EXPECT_EQ(fresh.names(), c.calls) << c.label;
    }
}

// The connect is cut off at 12000 ms after the find at 500 ms, so the disconnect is issued at
// 12500. The disconnect has its own 5000 ms bound, which gives an end at 17500 when it never
// answers.
TEST_F(BlePrint, ConnectBoundIsTwelveSecondsThenABoundedDisconnectCancelsIt) {
    const struct {
        std::chrono::milliseconds disconnect_takes;
        long ended;  // Virtual milliseconds.
    } cases[] = {{std::chrono::milliseconds(0), 500 + 12000}, {never, 500 + 12000 + 5000}};
    for (const auto& c : cases) {
        VirtualClock fresh_clock;
        FakeBleCentral fresh{fresh_clock};
        fresh.peripherals = {printer_with({characteristic(uuid_2af1, with_response, "2af1")})};
        fresh.connect_takes = never;
        fresh.disconnect_takes = c.disconnect_takes;
        const auto run = print(fresh, fresh_clock, bytes_of(5));
        EXPECT_EQ(run.outcome.error(), connect_timeout_text) << c.ended;
        // The request ends when the bounds run out, not when the connect would have.
        EXPECT_EQ(fresh.calls.back(), "disconnect @12500") << c.ended;
        EXPECT_EQ(run.ended.count(), c.ended);
    }
}

// 500 + 11999 ms is just under the 12000 ms bound, so this connect completes.
TEST_F(BlePrint, ConnectJustWithinItsBoundSucceeds) {
    central.peripherals = {printer_with({characteristic(uuid_2af1, with_response, "2af1")})};
    central.connect_takes = std::chrono::milliseconds(11999);
    ASSERT_TRUE(print(central, clock, bytes_of(1)).outcome);
}

// The table traces failures after the connection. Each of these failures is still followed by a
// disconnect, and its recorded time shows where the print stopped. Discovery and a single write
// are each bounded by 10000 ms from 500 ms. Four hundred bytes make chunks of 180, 180 and 40. The
// fake counts a refused write in written, so failing_write = 1 leaves two writes, and the stop
// comes at 520 ms.
TEST_F(BlePrint, FailuresAfterTheConnectionEndWithADisconnect) {
    const struct {
        const char* label;
        void (*arrange)(FakeBleCentral&);
        std::string text;
        std::size_t writes;
        long ended;  // Virtual milliseconds.
    } cases[] = {
        {"discovery fails", [](FakeBleCentral& c) { c.discovery_failure = "gatt error"; },
         "BLE servisleri okunamadı: gatt error", 0, 500},
        {"discovery never ends", [](FakeBleCentral& c) { c.discovery_takes = never; },
         "BLE servis keşfi zaman aşımına uğradı.", 0, 500 + 10000},
        {"no writable characteristic", [](FakeBleCentral& c) { c.peripherals[0].services[0].characteristics[0].properties = read_only; },
         "Yazılabilir BLE karakteristiği bulunamadı.", 0, 500},
        {"second chunk fails", [](FakeBleCentral& c) { c.failing_write = 1; }, "BLE yazma hatası: write refused", 2,
         500 + 20},
        {"a write never ends", [](FakeBleCentral& c) { c.write_takes = never; }, "BLE yazma zaman aşımına uğradı.", 1,
         500 + 10000},
    };
    for (const auto& c : cases) {
        VirtualClock fresh_clock;
        FakeBleCentral fresh{fresh_clock};
        fresh.peripherals = {printer_with({characteristic(uuid_ff02, without_response, "ff02")})};
        c.arrange(fresh);
        // The characteristic setting is empty, so the automatic choice applies; after arrange
        // makes the only characteristic read-only, no candidate remains.
        const auto run = print(fresh, fresh_clock, bytes_of(400), "");
        ASSERT_FALSE(run.outcome) << c.label;
        EXPECT_EQ(run.outcome.error(), c.text) << c.label;
        EXPECT_EQ(fresh.written.size(), c.writes) << c.label;
        EXPECT_EQ(fresh.calls.back(), "disconnect @" + std::to_string(c.ended)) << c.label;
    }
}

// The disconnect never answers, yet the print succeeds: 500 + 20 + 400 ms, plus the 5000 ms
// disconnect bound, and its outcome is discarded.
TEST_F(BlePrint, DisconnectIsBoundedAndItsOutcomeIgnored) {
    central.peripherals = {printer_with({characteristic(uuid_2af1, with_response, "2af1")})};
    central.disconnect_takes = never;
    const auto run = print(central, clock, bytes_of(1));
    ASSERT_TRUE(run.outcome);
    EXPECT_EQ(run.ended, std::chrono::milliseconds(500 + 20 + 400 + 5000));
}

// The input is trimmed, including the no-break and ideographic spaces, and lowercased. Only an
// exactly four-byte result is expanded to the base UUID; any other length, a full form or a braced
// form stays as lowercased text.
TEST(NormalizeBleUuid, ShortFormsExpandAndOthersStay) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"2AF1", "00002af1-0000-1000-8000-00805f9b34fb"},
        {"  2af1\n", "00002af1-0000-1000-8000-00805f9b34fb"},
        {"\u00a02Af1\u3000", "00002af1-0000-1000-8000-00805f9b34fb"},
        {"0000FF02-0000-1000-8000-00805F9B34FB", "0000ff02-0000-1000-8000-00805f9b34fb"},
        {"2AF10000", "2af10000"},
        {"{2AF1}", "{2af1}"},
        {"2AF", "2af"},
        {"", ""},
        // Four bytes, whatever they are: not validated.
        {"ÇÇ", "0000çç-0000-1000-8000-00805f9b34fb"},
        {"İ", "i̇"},
    };
    // Each case is labelled with its input, so a failure names the string that produced it.
    for (const auto& c : cases)
        EXPECT_EQ(normalize_ble_uuid(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zelv::printer
