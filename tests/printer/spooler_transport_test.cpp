#include "src/printer/spooler_transport.hpp"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/private_cupsd.hpp"
#include "tests/peers/scoped_env.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/tcp_listeners.hpp"

namespace zelv::printer {
namespace {

// A C text: CUPS takes the queue name up to its NUL.
constexpr const char* queue = "zelv-raw";

class SpoolerTransportTest : public ::testing::Test {
protected:
    zelv::peers::TempDir dir;
    zelv::peers::PrivateCupsd cupsd{dir.path()};
    zelv::peers::CaptureListener printer;

    void SetUp() override { cupsd.add_raw_queue(queue, printer.port()); }

    // The states of every job the queue has seen, oldest first.
    std::vector<ipp_jstate_t> job_states() const {
        // Our own connection: the thread's default one keeps the first server it met.
        http_t* http = httpConnect2(cupsd.socket_path().c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                                    30000, nullptr);
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(http, &jobs, queue, 0, CUPS_WHICHJOBS_ALL);
        httpClose(http);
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

TEST_F(SpoolerTransportTest, ALongLivedThreadFollowsTheConfiguredServer) {
    // As on a runtime worker: one thread first meets a server that is gone, then the
    // one configured now.
    std::string first_error;
    bool then_opened = false;
    std::thread worker([&] {
        {
            zelv::peers::ScopedEnv gone("CUPS_SERVER", (dir / "gone.sock").string());
            auto transport = open_spooler_transport(queue);
            first_error = transport ? "" : transport.error();
        }
        then_opened = static_cast<bool>(open_spooler_transport(queue));
    });
    worker.join();
    EXPECT_NE(first_error.find("unreachable"), std::string::npos) << first_error;
    EXPECT_TRUE(then_opened);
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
