#include "framework/runtime/runtime.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <thread>
#include <pthread.h>

#include <gtest/gtest.h>

#include "framework/os/sized_thread.hpp"

namespace fw {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, TasksRunSideBySide) {
    Runtime runtime(4);
    // Each task waits for the other: run one after the other, they would never end.
    std::latch both(2);
    std::promise<void> first_done;
    std::promise<void> second_done;
    runtime.spawn([&] {
        both.arrive_and_wait();
        first_done.set_value();
    });
    runtime.spawn([&] {
        both.arrive_and_wait();
        second_done.set_value();
    });
    EXPECT_EQ(first_done.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(second_done.get_future().wait_for(10s), std::future_status::ready);
}

TEST(Runtime, TimersFireAndShutdownDropsThoseNotDue) {
    Runtime runtime(2);
    std::promise<void> soon;
    std::atomic<bool> late_ran = false;
    runtime.after(1ms, [&] { soon.set_value(); });
    runtime.after(1h, [&] { late_ran = true; });
    EXPECT_EQ(soon.get_future().wait_for(10s), std::future_status::ready);
    runtime.shutdown();  // Returns although an hour-long timer is pending.
    EXPECT_FALSE(late_ran);
}

// An escaping exception ends its task alone: one line, the failure handler hears of
// it, and the same workers go on running tasks.
TEST(Runtime, AnExceptionEndsItsTaskAloneWithOneLine) {
    Runtime runtime(1);
    std::promise<std::string> heard;
    std::promise<void> next_ran;
    testing::internal::CaptureStderr();
    runtime.spawn([] { throw std::runtime_error("the task broke"); },
                  [&](std::string_view what) { heard.set_value(std::string(what)); });
    runtime.spawn([] { throw 42; });
    runtime.spawn([&] { next_ran.set_value(); });
    auto heard_future = heard.get_future();
    ASSERT_EQ(heard_future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(heard_future.get(), "the task broke");
    EXPECT_EQ(next_ran.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[fw] a runtime task ended with an exception: the task broke\n"
              "[fw] a runtime task ended with an exception: an exception that is not a std::exception\n");
}

TEST(SizedThread, RunsTheBodyOnAThreadOfTheGivenStackAndNameAndGivesItsResult) {
    constexpr std::size_t stack = 8 * 1024 * 1024;
    auto thread = spawn_sized_thread<std::pair<std::size_t, std::string>>("context-creation", stack, [] {
        pthread_attr_t attributes;
        pthread_getattr_np(pthread_self(), &attributes);
        std::size_t size = 0;
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return std::pair<std::size_t, std::string>(size, name);
    });
    ASSERT_TRUE(thread.has_value()) << thread.error();
    auto [size, name] = thread->join();
    EXPECT_GE(size, stack);
    EXPECT_EQ(name, "context-creatio");  // The kernel keeps 15 bytes of a name.
}

bool wait_until_expired(const std::weak_ptr<int>& watched) {
    for (int round = 0; round < 1000 && !watched.expired(); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return watched.expired();
}

TEST(DetachedThread, RunsTheBodyUnderItsNameAndDropsWhatItCaptured) {
    auto owned = std::make_shared<int>(7);
    std::weak_ptr<int> watched = owned;
    std::promise<std::string> named;
    auto started = spawn_detached_thread("google-login-listener", [&named, owned = std::move(owned)] {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        named.set_value(name);
    });
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(named.get_future().get(), "google-login-li");
    // The closure goes with the thread; nobody joins it.
    EXPECT_TRUE(wait_until_expired(watched));
}

}  // namespace
}  // namespace fw
