/*
 * Tests open_serial_transport against a socat pseudo-terminal pair. The transport opens the device
 * end, and the test reads whatever arrives at the other end. Open failures and write failures
 * surface as texts that name the port and the OS reason. The baud rate is checked when the port is
 * opened, not when the first write happens.
 */
#include "src/printer/serial_transport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/peers/temp_dir.hpp"
#include "tests/peers/socat_pty_pair.hpp"

namespace zelv::printer {
namespace {

TEST(SerialTransport, BytesReachTheOtherEndOfAPtyPair) {
    zelv::peers::TempDir dir;
    zelv::peers::SocatPtyPair pair(dir.path());
    auto transport = open_serial_transport(pair.device_end().string(), 9600);
    ASSERT_TRUE(transport) << transport.error();
    std::vector<std::uint8_t> bytes;
    // All 256 byte values, so any byte the tty layer altered or dropped would show up in the
    // comparison.
    for (int value = 0; value < 256; ++value)
        bytes.push_back(static_cast<std::uint8_t>(value));
    ASSERT_TRUE((*transport)->write(bytes));
    (*transport)->finish();
    // Reads exactly as many bytes as were sent and compares them in order.
    EXPECT_EQ(pair.read_from_test_end(bytes.size()), bytes);
}

TEST(SerialTransport, PortThatCannotBeOpenedNamesItAndTheReason) {
    const std::string missing = "/dev/zelv-no-such-port";
    auto transport = open_serial_transport(missing, 9600);
    ASSERT_FALSE(transport);
    // The open error has the form "Serial '<port>' açılamadı: <OS text> (os error N)".
    EXPECT_EQ(transport.error(), "Serial '/dev/zelv-no-such-port' açılamadı: No such file or directory (os error 2)");
}

TEST(SerialTransport, WriteThatNoOneTakesFailsAfterTheTimeout) {
    zelv::peers::TempDir dir;
    zelv::peers::SocatPtyPair pair(dir.path());
    auto transport = open_serial_transport(pair.device_end().string(), 9600);
    ASSERT_TRUE(transport) << transport.error();
    // Nobody reads the test end: both ptys' buffers fill and the write stalls.
    const auto written = (*transport)->write(std::vector<std::uint8_t>(4 * 1024 * 1024, 0x55));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Serial write başarısız: write timed out");
}

struct OpenCase {
    std::uint32_t baud_rate;
    const char* description;
};

TEST(SerialTransport, RatesWithoutASystemSettingAreRefusedAtOpen) {
    zelv::peers::TempDir dir;
    zelv::peers::SocatPtyPair pair(dir.path());
    const std::string port = pair.device_end().string();
    // 115200 opens. 0 and 250000 are refused by the system with EINVAL, and the refusal shows as
    // an open error, not as a later write error.
    const OpenCase cases[] = {
        {115200, ""},
        {0, "Invalid argument (os error 22)"},
        {250000, "Invalid argument (os error 22)"},
    };
    for (const auto& c : cases) {
        auto transport = open_serial_transport(port, c.baud_rate);
        // An empty description marks a rate that must open successfully.
        if (*c.description == '\0') {
            EXPECT_TRUE(transport) << c.baud_rate << ": " << transport.error();
        } else {
            ASSERT_FALSE(transport) << c.baud_rate;
            EXPECT_EQ(transport.error(), "Serial '" + port + "' açılamadı: " + c.description);
        }
    }
}

}  // namespace
}  // namespace zelv::printer
