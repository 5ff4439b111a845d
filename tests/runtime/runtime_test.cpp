#include "framework/runtime/runtime.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <pthread.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <gtest/gtest.h>

#include "framework/os/sized_thread.hpp"
#include "framework/runtime/run_blocking.hpp"

namespace fw {
namespace {

using namespace std::chrono_literals;

// Guards against a hang only.
bool wait_for_latch(std::latch& latch) {
    for (int round = 0; round < 1000 && !latch.try_wait(); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return latch.try_wait();
}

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

// What blocking tasks wait for and report to. Shared with them: the runtime's end does
// not wait for them.
struct Gate {
    explicit Gate(std::ptrdiff_t tasks) : started(tasks), ended(tasks) {}
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::latch started;
    std::latch ended;
};

// Blocking tasks run beside the workers: with the one worker free, a task on it ends
// the blocking ones that wait for it.
TEST(Runtime, BlockingTasksNeverHoldTheWorkers) {
    Runtime runtime(1);
    constexpr int blockers = 8;
    const auto gate = std::make_shared<Gate>(blockers);
    for (int i = 0; i < blockers; ++i)
        runtime.spawn_blocking([gate] {
            gate->opened.wait();
            gate->ended.count_down();
        });
    runtime.spawn([gate] { gate->open.set_value(); });
    EXPECT_TRUE(wait_for_latch(gate->ended));
}

// Beyond the cap, blocking tasks wait in line without taking a thread, and start as
// threads come free; the worker runs its tasks meanwhile.
TEST(Runtime, BlockingTasksBeyondTheCapWaitForAThread) {
    Runtime runtime(1, 2);
    const auto gate = std::make_shared<Gate>(2);
    const auto third = std::make_shared<Gate>(1);
    for (int i = 0; i < 2; ++i)
        runtime.spawn_blocking([gate] {
            gate->started.count_down();
            gate->opened.wait();
            gate->ended.count_down();
        });
    runtime.spawn_blocking([third] {
        third->started.count_down();
        third->ended.count_down();
    });
    ASSERT_TRUE(wait_for_latch(gate->started));
    const auto worker = std::make_shared<Gate>(1);
    runtime.spawn([worker] { worker->ended.count_down(); });
    EXPECT_TRUE(wait_for_latch(worker->ended));
    EXPECT_FALSE(third->started.try_wait()) << "a third thread was started beyond the cap";
    gate->open.set_value();
    EXPECT_TRUE(wait_for_latch(third->ended));
    EXPECT_TRUE(wait_for_latch(gate->ended));
}

asio::awaitable<void> await_job(std::shared_future<void> released, std::promise<std::string>& answer) {
    std::move_only_function<Result<std::string>()> job = [released] {
        released.wait();
        return Result<std::string>(std::string("done"));
    };
    auto result = co_await run_blocking(job);
    answer.set_value(result ? *result : result.error());
}

// A coroutine that awaits a blocking job holds no worker: the one worker runs the task
// that lets the job end.
TEST(Runtime, AnAwaitedBlockingJobHoldsNoWorker) {
    Runtime runtime(1);
    std::promise<void> release;
    std::promise<std::string> answer;
    asio::co_spawn(runtime.executor(), await_job(release.get_future().share(), answer), asio::detached);
    runtime.spawn([&] { release.set_value(); });
    auto answered = answer.get_future();
    ASSERT_EQ(answered.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answered.get(), "done");
}

// Says when the coroutine that holds it has ended.
class EndSignal {
public:
    explicit EndSignal(std::promise<void>& ended) : m_ended(&ended) {}
    EndSignal(EndSignal&& other) noexcept : m_ended(std::exchange(other.m_ended, nullptr)) {}
    ~EndSignal() {
        if (m_ended)
            m_ended->set_value();
    }

private:
    std::promise<void>* m_ended;
};

// The coroutine's frame holds `signal`, so its end is seen when the frame goes.
asio::awaitable<void> await_job_holding([[maybe_unused]] EndSignal signal, std::shared_ptr<Gate> gate) {
    std::move_only_function<Status()> job = [gate] {
        gate->started.count_down();
        gate->opened.wait();
        gate->ended.count_down();
        return ok();
    };
    (void)co_await run_blocking(job);
    ADD_FAILURE() << "resumed after the runtime ended";
}

// The runtime ends at once while a blocking job still runs: its awaiting coroutine
// ends with it, without the job's result, and the job ends later on its own thread.
TEST(Runtime, ShutdownLeavesARunningBlockingJobAndEndsItsAwaiter) {
    const auto gate = std::make_shared<Gate>(1);
    std::promise<void> coroutine_ended;
    {
        Runtime runtime(1);
        asio::co_spawn(runtime.executor(), await_job_holding(EndSignal(coroutine_ended), gate), asio::detached);
        ASSERT_TRUE(wait_for_latch(gate->started));
    }
    EXPECT_EQ(coroutine_ended.get_future().wait_for(0s), std::future_status::ready);
    gate->open.set_value();  // Only now may the job end.
    EXPECT_TRUE(wait_for_latch(gate->ended));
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
