#include "src/printer/spooler_transport.hpp"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/peers/private_cupsd.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/tcp_listeners.hpp"

namespace zelv::printer {
namespace {

constexpr const char* queue = "zelv-raw";

class SpoolerTransportTest : public ::testing::Test {
protected:
    zelv::peers::TempDir dir;
    zelv::peers::PrivateCupsd cupsd{dir.path()};
    zelv::peers::CaptureListener printer;

    void SetUp() override { cupsd.add_raw_queue(queue, printer.port()); }

    // The states of every job the queue has seen, oldest first.
    static std::vector<ipp_jstate_t> job_states() {
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
        std::vector<ipp_jstate_t> states;
        for (int i = 0; i < count; ++i)
            states.push_back(jobs[i].state);
        cupsFreeJobs(count, jobs);
        return states;
    }
};

std::vector<std::uint8_t> every_byte_value() {
    std::vector<std::uint8_t> bytes;
    for (int value = 0; value < 256; ++value)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

TEST_F(SpoolerTransportTest, RawJobReachesThePrinterUnchangedOnce) {
    auto transport = open_spooler_transport(queue);
    ASSERT_TRUE(transport) << transport.error();
    const auto bytes = every_byte_value();
    ASSERT_TRUE((*transport)->write({}));  // Nothing to send is no failure.
    ASSERT_TRUE((*transport)->write(bytes));
    (*transport)->finish();
    (*transport)->finish();  // Does nothing: the job has ended.
    transport->reset();
    EXPECT_EQ(printer.received(), bytes);
    EXPECT_EQ(job_states().size(), 1u);
}

TEST_F(SpoolerTransportTest, UnknownDestinationFailsAtOpen) {
    auto transport = open_spooler_transport("Kasa Yazıcı");
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error(),
              "OpenPrinterW 'Kasa Yazıcı' başarısız: The printer or class does not exist. (client-error-not-found)");
}

TEST_F(SpoolerTransportTest, QueueThatRefusesJobsFailsAtStartDoc) {
    cupsd.reject_jobs(queue);
    auto transport = open_spooler_transport(queue);
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error(), std::string("StartDocPrinterW '") + queue + "' başarısız: job_id = 0");
}

TEST_F(SpoolerTransportTest, UnfinishedJobIsCancelledNotPrinted) {
    auto transport = open_spooler_transport(queue);
    ASSERT_TRUE(transport) << transport.error();
    ASSERT_TRUE((*transport)->write(every_byte_value()));
    transport->reset();  // Destroyed without finish, as after a failed write.
    EXPECT_EQ(job_states(), std::vector<ipp_jstate_t>{IPP_JSTATE_CANCELED});
}

TEST(SpoolerTransport, UnreachableSpoolerFailsAtOpen) {
    zelv::peers::TempDir dir;
    const std::string socket = (dir / "none.sock").string();
    setenv("CUPS_SERVER", socket.c_str(), 1);
    auto transport = open_spooler_transport(queue);
    unsetenv("CUPS_SERVER");
    ASSERT_FALSE(transport);
    EXPECT_EQ(transport.error(), std::string("OpenPrinterW '") + queue + "' başarısız: print server " + socket +
                                     " unreachable: Host is down (server-error-service-unavailable)");
}

}  // namespace
}  // namespace zelv::printer
