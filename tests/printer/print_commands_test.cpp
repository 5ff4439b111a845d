/*
 * Tests the printing commands from their JSON arguments to the bytes a peer receives. Each command
 * runs through `call`, or side by side through `SideBySide`. The tests check the outcome and
 * answer value, and what arrived at a TCP capture listener, a private CUPS queue, a
 * pseudo-terminal pair or the mock's dump file. The cases fix the order in which arguments are
 * read and refused, and that the configuration is checked before the payload is decoded. They also
 * fix that jobs to one printer take turns however its address is spelled, that `write_once`
 * finishes only after a good write, and how the mock dump survives failed writes.
 */
#include "src/printer/print_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/base/base64.hpp"
#include "src/printer/test_page.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/file_size_limit.hpp"
#include "tests/peers/private_cupsd.hpp"
#include "tests/peers/scoped_env.hpp"
#include "tests/peers/socat_pty_pair.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/tcp_listeners.hpp"
#include "tests/peers/unwritable_folder.hpp"
#include "tests/peers/wait_until.hpp"
#include "tests/printer/command_call.hpp"

namespace zelv::printer {
namespace {

using fw::Json;

using command_call::Answer;
using command_call::awaited;
using command_call::call;
using command_call::Command;

// The two printing commands are wrapped by `awaited` to become a `Command`, while the mock command
// converts as it is.
const Command raw_escpos = awaited(print_raw_escpos);
const Command test_page = awaited(print_test_page);
const Command raw_escpos_mock = print_raw_escpos_mock;

// Both parts must match: a rejection whose value is a different text, or a resolved answer
// carrying this text, fails.
void expect_rejected(const Answer& answer, const std::string& text) {
    EXPECT_EQ(answer.outcome, fw::Outcome::Rejected);
    EXPECT_EQ(answer.value, Json(text));
}

// Builds a record with every key the configuration reader requires, so only the connection and the
// dot width vary between tests. The default 576 is a nonzero multiple of 8 and passes validation.
Json config_with(Json connection, std::uint32_t dot_width = 576) {
    return Json{{"id", "p1"},           {"name", "Kasa"},        {"connection", std::move(connection)},
                {"codepage", nullptr},  {"paperPreset", "80mm"}, {"customPaper", nullptr},
                {"dotWidth", dot_width}, {"autoCut", false},      {"isDefault", true},
                {"createdAt", ""}};
}

// Loopback connection whose port comes from a test listener.
Json tcp_connection(std::uint16_t port) { return Json{{"type", "tcp"}, {"ip", "127.0.0.1"}, {"port", port}}; }

std::string base64_of(const std::vector<std::uint8_t>& bytes) { return fw::encode_base64(bytes); }

// Ten bytes, which is why the transport test expects "write 10".
const std::vector<std::uint8_t> receipt{0x1B, 0x40, 'T', 'e', 's', 't', 0x0A, 0x1D, 0x56, 0x01};

// A successful send resolves with null, not an echo, and the listener must hold exactly the
// decoded bytes.
TEST(PrintRawEscpos, SendsTheDecodedBytesAndAnswersNull) {
    zelv::peers::CaptureListener printer;
    const auto answer = call(raw_escpos, "print_raw_escpos",
                             Json{{"base64Escpos", base64_of(receipt)}, {"config", config_with(tcp_connection(printer.port()))}});
    EXPECT_EQ(answer.outcome, fw::Outcome::Resolved);
    EXPECT_EQ(answer.value, Json(nullptr));
    EXPECT_EQ(printer.received(), receipt);
}

// One argument-reading case: the command, the name it is called by, its arguments and the exact
// rejection text expected.
struct ArgumentCase {
    Command command;
    const char* name;
    Json args;
    const char* expected;
};

// Arguments are read in a fixed order and the first failure alone is reported. With `base64Escpos`
// 5 and `config` 1, only `base64Escpos` is named. The mock with "%" fails on the missing
// `writeFile` rather than on decoding, so decoding comes after all arguments are read.
TEST(PrintCommands, ArgumentsAreReadInOrderWithTheFrameworkTexts) {
    const ArgumentCase cases[] = {
        {raw_escpos, "print_raw_escpos", Json::object(),
         "invalid args `base64Escpos` for command `print_raw_escpos`: command print_raw_escpos missing required key "
         "base64Escpos"},
        {raw_escpos, "print_raw_escpos", Json{{"base64Escpos", 5}, {"config", 1}},
         "invalid args `base64Escpos` for command `print_raw_escpos`: invalid type: integer `5`, expected a string"},
        {raw_escpos, "print_raw_escpos", Json{{"base64Escpos", "G0A="}},
         "invalid args `config` for command `print_raw_escpos`: command print_raw_escpos missing required key config"},
        {test_page, "print_test_page", Json::object(),
         "invalid args `config` for command `print_test_page`: command print_test_page missing required key config"},
        {raw_escpos_mock, "print_raw_escpos_mock", Json{{"base64Escpos", "%"}},
         "invalid args `writeFile` for command `print_raw_escpos_mock`: command print_raw_escpos_mock missing "
         "required key writeFile"},
        {raw_escpos_mock, "print_raw_escpos_mock", Json{{"base64Escpos", ""}, {"writeFile", "yes"}},
         "invalid args `writeFile` for command `print_raw_escpos_mock`: invalid type: string \"yes\", expected a "
         "boolean"},
    };
    // Each case is checked on its own, so one mismatch does not hide the others.
    for (const auto& c : cases)
        expect_rejected(call(c.command, c.name, c.args), c.expected);
}

TEST(PrintCommands, ConfigurationIsValidatedBeforeTheBytesAreDecoded) {
    // A dot width of 0 is not a positive multiple of 8, so this otherwise complete configuration
    // is refused.
    const Json bad_config = config_with(tcp_connection(9100), 0);
    const char* refusal = "Geçersiz dot width: 8'in katı ve sıfırdan büyük olmalı.";
    // The payload "%%%" is not valid base64, yet the answer is the dot width refusal: validation
    // runs before decoding.
    expect_rejected(call(raw_escpos, "print_raw_escpos", Json{{"base64Escpos", "%%%"}, {"config", bad_config}}),
                    refusal);
    // The test page has no payload and gets the same refusal text from the same check.
    expect_rejected(call(test_page, "print_test_page", Json{{"config", bad_config}}), refusal);
}

TEST(PrintRawEscpos, BrokenBase64AndNoBytesAreRefused) {
    const Json config = config_with(tcp_connection(9100));
    // Each string is rejected by the decoder; the expected text is the decoder's own error behind
    // a "base64 decode: " prefix, so the command passes it through unchanged.
    for (const char* broken : {"G0A=\n", "G0 A", "G0A", "G0B="}) {
        const std::string expected = "base64 decode: " + fw::decode_base64(broken).error();
        expect_rejected(call(raw_escpos, "print_raw_escpos", Json{{"base64Escpos", broken}, {"config", config}}),
                        expected);
    }
    // An empty string decodes to no bytes, and that is refused with its own text instead of being
    // sent.
    expect_rejected(call(raw_escpos, "print_raw_escpos", Json{{"base64Escpos", ""}, {"config", config}}),
                    "Gönderilecek ESC/POS baytı boş.");
}

TEST(PrintRawEscpos, PrinterFailuresAreTheCommandsText) {
    // A port with nothing listening, so the TCP connect fails with connection refused (os error
    // 111).
    zelv::peers::ClosedPort closed;
    zelv::peers::TempDir no_bus;
    // Points the system bus at a path in an empty temporary folder, so the BLE path finds no
    // Bluetooth adapter.
    zelv::peers::ScopedEnv bus_address("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (no_bus / "absent").string());
    const Json ble = Json{{"type", "ble"}, {"deviceId", "AA:BB"}, {"serviceUuid", ""}, {"characteristicUuid", ""}};
    const struct {
        Json connection;
        std::string expected;
    } cases[] = {
        {tcp_connection(closed.port()), "TCP '127.0.0.1:" + std::to_string(closed.port()) +
                                            "' bağlantısı başarısız: Connection refused (os error 111)"},
        {ble, "Bluetooth adaptörü bulunamadı."},
    };
    // The transport's error text becomes the rejection value as it is, with the address and port
    // included for TCP.
    for (const auto& c : cases)
        expect_rejected(call(raw_escpos, "print_raw_escpos",
                             Json{{"base64Escpos", base64_of(receipt)}, {"config", config_with(c.connection)}}),
                        c.expected);
}

// The configured name, the connection label, the paper label and the dot width all reach the
// printed page.
TEST(PrintTestPage, SendsThePageOfTheConfiguredPrinter) {
    zelv::peers::CaptureListener printer;
    const auto answer = call(test_page, "print_test_page", Json{{"config", config_with(tcp_connection(printer.port()))}});
    EXPECT_EQ(answer.outcome, fw::Outcome::Resolved);
    EXPECT_EQ(answer.value, Json(nullptr));
    const auto page = printer.received();
    const std::string text(page.begin(), page.end());
    // The first 35 bytes are the fixed page header followed by the printer name.
    EXPECT_EQ(text.substr(0, 35), "\x1b@\x1bt=\x1b\x61\x01Zorvanta Test Baskisi\nKasa\n");
    EXPECT_NE(text.find("\nBaglanti: 127.0.0.1:" + std::to_string(printer.port()) +
                        "\nKagit   : 80mm Standart\nGenislik: 576 dot\n\n\n\n\x1dV\x01"),
              std::string::npos);
    // The page must end with the cut sequence, with nothing written after it.
    EXPECT_TRUE(text.ends_with("\x1dV\x01"));
}

// A system connection is sent through a private CUPS daemon whose raw queue forwards to the
// capture listener, so any change to the bytes would show.
TEST(SendToPrinter, SpoolerQueueReceivesTheTestPageByteForByte) {
    zelv::peers::TempDir dir;
    zelv::peers::PrivateCupsd cupsd(dir.path());
    zelv::peers::CaptureListener printer;
    cupsd.add_raw_queue("Kasa_Yazici", printer.port());
    PrinterConfig config;
    config.name = "Kasa";
    config.connection = SystemConnection{.name = "Kasa_Yazici"};
    config.dot_width = 576;
    // A fixed time keeps the built page the same on every run.
    std::tm time{};
    time.tm_year = 125;
    time.tm_mon = 11;
    time.tm_mday = 31;
    time.tm_hour = 23;
    time.tm_min = 59;
    const auto page = build_test_page("Kasa", "Windows Print Spooler (Kasa_Yazici)", "80mm Standart", 576, 16, time);
    // The place in line is taken before `send_to_printer` is called and passed to it.
    PlaceInLine place = take_place_in_line();
    // Runs the coroutine to completion; a false result means the send failed.
    ASSERT_TRUE(zelv::peers::run_coroutine(send_to_printer(place, config, page)));
    EXPECT_EQ(printer.received(), page);
}

Json serial_connection(const std::filesystem::path& port) {
    return Json{{"type", "serial"}, {"port", port.string()}, {"baudRate", 9600u}};
}

// A job of `size` identical bytes, so an interleaved or truncated arrival is easy to see.
std::vector<std::uint8_t> job_of(std::size_t size, std::uint8_t fill) { return std::vector<std::uint8_t>(size, fill); }

// A print sent to one printer, by one of the names it has; a job without bytes is
// refused for its payload.
struct SentPrint {
    // The same printer can be named by different addresses across prints.
    Json connection;
    // Empty bytes make a job that is refused.
    std::vector<std::uint8_t> bytes;
};

// Started at once, one after the other: each arrives whole, in the order sent, however
// the printer's address is written; a refused one between them leaves its place, and
// the next goes on.
void expect_printed_in_order(const std::vector<SentPrint>& sent, const std::function<std::vector<std::uint8_t>(std::size_t)>& receive) {
    // Starts each command without waiting for its answer, so all prints are in flight at once.
    command_call::SideBySide prints;
    // Points into `prints`; they are read only after `finish`, when every answer is set.
    std::vector<const Answer*> answers;
    std::vector<std::uint8_t> in_order;
    for (const auto& print : sent) {
        answers.push_back(&prints.start(print_raw_escpos, "print_raw_escpos",
                                        Json{{"base64Escpos", base64_of(print.bytes)},
                                             {"config", config_with(print.connection)}}));
        // The expected stream is every job's bytes in the order started; a refused empty job adds
        // none.
        in_order.insert(in_order.end(), print.bytes.begin(), print.bytes.end());
    }
    // Receives before `finish`, told the total expected size, so the peer collects every print
    // first.
    const auto received = receive(in_order.size());
    prints.finish();
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(answers[i]->value, sent[i].bytes.empty() ? Json("Gönderilecek ESC/POS baytı boş.") : Json(nullptr));
    EXPECT_EQ(received.size(), in_order.size());
    // Equal sizes with unequal contents mean the prints interleaved or arrived out of order.
    EXPECT_TRUE(received == in_order) << "the prints arrived mixed or out of the order sent";
}

// 1 MiB takes many writes, so if the small job did not wait its turn it could land inside this
// one.
const auto large_job = job_of(1024 * 1024, 0x11);
const auto small_job = job_of(100, 0x22);

// Three cases: the same address twice, a refused job between the two, and the IPv6 loopback
// written short and in full, which must still be treated as one printer.
TEST(SendToPrinter, PrintsToOneTcpPrinterArriveWholeInTheOrderSent) {
    const struct {
        const char* first_address;
        const char* second_address;
        const char* listener;
        bool refused_between;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", "127.0.0.1", false},
        {"127.0.0.1", "127.0.0.1", "127.0.0.1", true},
        {"[::1]", "[0:0:0:0:0:0:0:1]", "::1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first_address) + " then " + c.second_address);
        zelv::peers::CaptureListener printer(2, c.listener);
        // Both prints use the listener's single port and differ only in how the IP is written.
        const auto address = [&](const char* ip) { return Json{{"type", "tcp"}, {"ip", ip}, {"port", printer.port()}}; };
        std::vector<SentPrint> sent{{address(c.first_address), large_job}};
        if (c.refused_between)
            sent.push_back({address(c.second_address), {}});
        sent.push_back({address(c.second_address), small_job});
        // The peer's collected bytes are returned whatever size is asked for.
        expect_printed_in_order(sent, [&](std::size_t) { return printer.received(); });
    }
}

// One printer whose address is written two ways: while the first print holds its turn
// (it has connected, and its send blocks, as the printer reads nothing), the second
// does not connect, though a print to another printer sent after it is answered
// meanwhile.
TEST(SendToPrinter, OnePrinterWithItsAddressWrittenTwoWaysTakesTurns) {
    const struct {
        const char* listener;
        const char* first_address;
        const char* second_address;
    } cases[] = {
        {"::1", "[::1]", "[0:0:0:0:0:0:0:1]"},
        {"127.0.0.1", "[::ffff:127.0.0.1]", "127.0.0.1"},
    };
    // Far more than the kernel buffers of both sides hold.
    const auto blocking_job = job_of(6 * 1024 * 1024, 0x33);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first_address) + " and " + c.second_address);
        // Accepts connections but reads nothing until `release_and_receive`, so the first send
        // blocks while it holds its turn.
        zelv::peers::HeldListener printer(c.listener);
        zelv::peers::CaptureListener other_printer;
        // Builds the command arguments from a connection and the job bytes, using the same record
        // as the other tests.
        const auto args = [](Json connection, const std::vector<std::uint8_t>& bytes) {
            return Json{{"base64Escpos", base64_of(bytes)}, {"config", config_with(std::move(connection))}};
        };
        const auto address = [&](const char* ip) { return Json{{"type", "tcp"}, {"ip", ip}, {"port", printer.port()}}; };
        command_call::SideBySide prints;
        const auto& first = prints.start(print_raw_escpos, "print_raw_escpos", args(address(c.first_address), blocking_job));
        // Waits until the first print has connected, so the second starts while the first still
        // holds its turn.
        ASSERT_TRUE(zelv::peers::wait_until(std::chrono::seconds(30), [&] { return printer.connections() == 1; }));
        const auto& second = prints.start(print_raw_escpos, "print_raw_escpos", args(address(c.second_address), small_job));
        const auto& other = prints.start(print_raw_escpos, "print_raw_escpos",
                                         args(tcp_connection(other_printer.port()), small_job));
        // The other printer is served meanwhile, so waiting for a turn blocks only prints to the
        // same printer.
        EXPECT_EQ(other_printer.received(), small_job);
        // A second connection here would mean the second print did not see the other spelling as
        // the same printer.
        EXPECT_EQ(printer.connections(), 1) << "the second print did not wait for its turn";

        auto in_order = blocking_job;
        in_order.insert(in_order.end(), small_job.begin(), small_job.end());
        // Releasing lets the first send finish; the second then connects, and the two streams must
        // follow each other whole.
        EXPECT_TRUE(printer.release_and_receive(2) == in_order) << "the prints arrived mixed or out of order";
        // Called only after the release, because until then the first print cannot finish.
        prints.finish();
        EXPECT_EQ(first.value, Json(nullptr));
        EXPECT_EQ(second.value, Json(nullptr));
        // All three prints resolve with null.
        EXPECT_EQ(other.value, Json(nullptr));
    }
}

// The port named by its link and by the device the link points to is one printer.
TEST(SendToPrinter, PrintsToOneSerialPortArriveWholeInTheOrderSent) {
    zelv::peers::TempDir dir;
    zelv::peers::SocatPtyPair pair(dir.path());
    // Resolves the link to the device it points to; the assertion makes sure the two names really
    // differ.
    const auto port = std::filesystem::canonical(pair.device_end());
    ASSERT_NE(port, pair.device_end());
    // The large job goes through the link and the small one through the resolved device, yet they
    // must arrive in order as one printer's jobs.
    expect_printed_in_order({{serial_connection(pair.device_end()), large_job}, {serial_connection(port), small_job}},
                            [&](std::size_t size) { return pair.read_from_test_end(size); });
}

// Records what the sender asked of it; its write fails when told to.
class RecordingTransport final : public PrinterTransport {
public:
    // With a failure text set, every write fails with that text; without one, every write
    // succeeds.
    explicit RecordingTransport(std::optional<std::string> write_failure) : m_write_failure(std::move(write_failure)) {}

    // Records the call and the byte count in the order called.
    fw::Status write(std::span<const std::uint8_t> bytes) override {
        calls.push_back("write " + std::to_string(bytes.size()));
        return m_write_failure ? fw::fail(*m_write_failure) : fw::ok();
    }
    // Records that finish was called, so the test can check when and whether it came.
    void finish() override { calls.push_back("finish"); }

    // The calls in order, as "write N" or "finish".
    std::vector<std::string> calls;

private:
    // When set, the error text that each write returns.
    std::optional<std::string> m_write_failure;
};

// A good write is followed by finish. A failed write is not, and its error text is returned
// unchanged as the result.
TEST(WriteOnce, FinishesOnlyAfterASuccessfulWrite) {
    const struct {
        std::optional<std::string> write_failure;
        std::vector<std::string> calls;
    } cases[] = {
        {std::nullopt, {"write 10", "finish"}},
        {"TCP write başarısız: Broken pipe (os error 32)", {"write 10"}},
    };
    for (const auto& c : cases) {
        RecordingTransport transport(c.write_failure);
        auto sent = write_once(transport, receipt);
        EXPECT_EQ(transport.calls, c.calls);
        EXPECT_EQ(sent ? std::nullopt : std::optional<std::string>(sent.error()), c.write_failure);
    }
}

// The mock command writes into the temporary folder, here the test's own.
class PrintRawEscposMock : public ::testing::Test {
protected:
    zelv::peers::TempDir dir;
    // The fixed name the mock writes its dump under, inside the temporary folder.
    std::filesystem::path dump = dir / "zelv_raw_escpos.bin";

    // Points TMPDIR at this test's folder, so the dump lands where the test can see it.
    void SetUp() override { setenv("TMPDIR", dir.path().c_str(), 1); }
    void TearDown() override { unsetenv("TMPDIR"); }

    // The mock reads only `base64Escpos` and `writeFile`; no printer configuration is needed.
    static Answer mock(const std::string& base64, bool write_file) {
        return call(raw_escpos_mock, "print_raw_escpos_mock",
                    Json{{"base64Escpos", base64}, {"writeFile", write_file}});
    }
    // Reads the dump's bytes for comparison with the jobs.
    std::vector<std::uint8_t> dump_content() const {
        const auto content = zelv::peers::file_content(dump);
        return {content.begin(), content.end()};
    }
};

// Without `writeFile`, a valid payload is answered with its own base64 text, nothing is printed to
// stderr and no dump appears. Broken base64 is still rejected, and an empty payload resolves with
// an empty string.
TEST_F(PrintRawEscposMock, WithoutWriteFileOnlyDecodes) {
    testing::internal::CaptureStderr();
    const auto answer = mock(base64_of(receipt), false);
    const auto broken = mock("G0A=\n", false);
    const auto empty = mock("", false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(answer.outcome, fw::Outcome::Resolved);
    EXPECT_EQ(answer.value, Json(base64_of(receipt)));
    expect_rejected(broken, "base64 decode: " + fw::decode_base64("G0A=\n").error());
    EXPECT_EQ(empty.value, Json(""));
    EXPECT_FALSE(std::filesystem::exists(dump));
}

// Each write announces the dump path on stderr. The shorter second payload shows the file is
// replaced, not overwritten in place, and an empty payload leaves an empty dump.
TEST_F(PrintRawEscposMock, WriteFileReplacesTheDumpAndSaysSo) {
    testing::internal::CaptureStderr();
    const auto first = mock(base64_of(receipt), true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[zelv] Raw ESC/POS yazıldı: " + dump.string() + "\n");
    EXPECT_EQ(first.value, Json(base64_of(receipt)));
    EXPECT_EQ(dump_content(), receipt);

    const std::vector<std::uint8_t> shorter{0x0A};
    const auto second = mock(base64_of(shorter), true);
    EXPECT_EQ(second.outcome, fw::Outcome::Resolved);
    EXPECT_EQ(dump_content(), shorter);
    EXPECT_EQ(mock("", true).value, Json(""));
    EXPECT_TRUE(dump_content().empty());
}

TEST_F(PrintRawEscposMock, PlantedLinkIsNeverFollowed) {
    const auto victim = dir / "victim";
    std::ofstream(victim) << "keep";
    // A symlink planted at the dump path points to a file outside the dump.
    std::filesystem::create_symlink(victim, dump);
    const auto answer = mock(base64_of(receipt), true);
    // The write is refused with os error 40 (too many levels of symbolic links), and the link's
    // target keeps its content.
    expect_rejected(answer, "Dosya yazılamadı (" + dump.string() + "): Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(zelv::peers::file_content(victim), "keep");
}

// A dump that cannot be written whole, in the temporary folder or in one that takes no
// new file: the earlier dump keeps every byte; where there was none, none is left.
TEST_F(PrintRawEscposMock, AFailedWriteKeepsTheEarlierDump) {
    // 12288 bytes, three times the 4096-byte file size limit set below, so writing this dump fails
    // with "File too large".
    const std::vector<std::uint8_t> larger(3 * 4096, 0x0A);
    const auto failed = "Dosya yazılamadı (" + dump.string() + "): File too large (os error 27)";
    // The first pass leaves the folder writable; the second makes it refuse new files before the
    // second failed write.
    for (const bool folder_writable : {true, false}) {
        {
            zelv::peers::FileSizeLimit limit(4096);
            expect_rejected(mock(base64_of(larger), true), failed);
        }
        // A failed write with no earlier dump leaves no file behind.
        EXPECT_FALSE(std::filesystem::exists(dump)) << folder_writable;
        // A good write with no limit creates the earlier dump the next write must keep.
        ASSERT_EQ(mock(base64_of(receipt), true).outcome, fw::Outcome::Resolved);
        std::optional<zelv::peers::UnwritableFolder> unwritable;
        if (!folder_writable)
            unwritable.emplace(dir.path());
        {
            zelv::peers::FileSizeLimit limit(4096);
            expect_rejected(mock(base64_of(larger), true), failed);
        }
        // The failed write left the earlier dump byte for byte.
        EXPECT_EQ(dump_content(), receipt) << folder_writable;
        // Exactly one entry in the folder: no partial or leftover file remains.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << folder_writable;
        // The folder is made writable again first, so the dump can be removed and the next pass
        // starts with none.
        unwritable.reset();
        std::filesystem::remove(dump);
    }
}

}  // namespace
}  // namespace zelv::printer
