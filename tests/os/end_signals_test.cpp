#include "framework/os/end_signals.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/peers/wait_until.hpp"

namespace fw {
namespace {

using namespace std::chrono_literals;

void (*handler_of(int signal))(int) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return now.sa_handler;
}

std::string this_thread_name() {
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

TEST(EndSignals, TheFirstSignalCallsEveryListenerOnTheFrameworksThread) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        std::atomic<int> calls = 0;
        std::string thread_name;  // Written by the one call of `first`, read once it is done.
        {
            const EndSignalListening first([&] {
                thread_name = this_thread_name();
                ++calls;
            });
            const EndSignalListening second([&] { ++calls; });
            ASSERT_NE(handler_of(signal), SIG_DFL);
            ::kill(::getpid(), signal);
            ASSERT_TRUE(zelv::peers::wait_until(10s, [&] { return calls == 2; }));
        }
        EXPECT_EQ(thread_name, "fw-end-signals");
        // Back to what the process had before.
        EXPECT_EQ(handler_of(signal), SIG_DFL);
    }
}

// `nohup` starts a program with SIGHUP ignored: it is to outlive its terminal.
TEST(EndSignals, ASignalTheProcessWasStartedWithIgnoredStaysIgnored) {
    ::signal(SIGHUP, SIG_IGN);
    std::atomic<int> calls = 0;
    {
        const EndSignalListening listening([&] { ++calls; });
        EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
        ::kill(::getpid(), SIGHUP);
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
    ::signal(SIGHUP, SIG_DFL);
}

// The first signal asks for a polite end, which takes its time; a second one, of any of
// the three, ends the process at once by its default action.
TEST(EndSignalsDeathTest, ASecondSignalEndsTheProcessAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& [first, second] : {std::pair{SIGTERM, SIGTERM}, {SIGINT, SIGINT}, {SIGTERM, SIGHUP}}) {
        SCOPED_TRACE(second);
        EXPECT_EXIT(
            {
                std::atomic<bool> ending = false;
                const EndSignalListening listening([&] { ending = true; });
                ::kill(::getpid(), first);
                zelv::peers::wait_until(10s, [&] { return ending.load(); });
                ::kill(::getpid(), second);
                std::this_thread::sleep_for(10s);
                std::_Exit(0);
            },
            testing::KilledBySignal(second), "");
    }
}

}  // namespace
}  // namespace fw
