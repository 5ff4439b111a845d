#include "src/platform/pending_reply.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <asio/bind_executor.hpp>
#include <asio/io_context.hpp>

namespace zelv::platform {
namespace {

using namespace std::chrono_literals;

// Far beyond any wait of this test: a cancel still waiting then never gets the lock.
constexpr auto hang_limit = 10s;

// The library's side of one call: its lock, which the bus thread holds while it
// delivers a reply, and which a cancel takes. Tried rather than timed, since
// ThreadSanitizer does not see a timed lock taken.
struct FakeLibrary {
    std::mutex lock;
    std::atomic<bool> cancel_waiting{false};
    std::atomic<bool> cancel_got_the_lock{false};
};

struct FakeCall {
    FakeLibrary* library = nullptr;

    void cancel() {
        if (!library)
            return;
        library->cancel_waiting = true;
        const auto give_up = std::chrono::steady_clock::now() + hang_limit;
        while (!library->lock.try_lock()) {
            if (std::chrono::steady_clock::now() > give_up)
                return;
            std::this_thread::sleep_for(1ms);
        }
        library->cancel_got_the_lock = true;
        library->lock.unlock();
    }
};

// The reply is delivered, under the library's lock, while the waiter's bound runs
// out and it cancels: both finish, and the waiter hears of one outcome.
TEST(PendingReply, AReplyMeetingItsCancelDeliversWithoutAHang) {
    FakeLibrary library;
    asio::io_context waiter;
    std::optional<fw::Result<int>> heard;
    int answers = 0;
    auto handler = asio::bind_executor(waiter, [&](fw::Result<int> result) {
        ++answers;
        heard.emplace(std::move(result));
    });
    PendingReply<int, decltype(handler), FakeCall> pending(std::move(handler));
    pending.remember(FakeCall{&library});

    std::unique_lock delivering(library.lock);
    std::thread abandoning([&] { pending.abandon(); });
    while (!library.cancel_waiting)
        std::this_thread::yield();
    pending.complete(42);  // The bus thread, still holding the library's lock.
    delivering.unlock();
    abandoning.join();

    EXPECT_TRUE(library.cancel_got_the_lock);
    waiter.run();
    EXPECT_EQ(answers, 1);
    ASSERT_TRUE(heard.has_value());
    ASSERT_TRUE(*heard);
    EXPECT_EQ(**heard, 42);
}

// The context ends while the reply is pending: the call is cancelled and the handler
// destroyed with the context, unanswered; a reply that still comes finds nothing.
TEST(PendingReply, AContextThatEndsAbandonsItsPendingReply) {
    FakeLibrary library;
    int answers = 0;
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> handler_alive = held;
    auto context = std::make_unique<asio::io_context>();
    auto handler = asio::bind_executor(*context, [&answers, held = std::move(held)](fw::Result<int>) { ++answers; });
    auto pending = PendingReply<int, decltype(handler), FakeCall>::awaited_by(std::move(handler));
    pending->remember(FakeCall{&library});

    context.reset();
    EXPECT_TRUE(library.cancel_got_the_lock);
    EXPECT_TRUE(handler_alive.expired());
    pending->complete(42);
    EXPECT_EQ(answers, 0);
}

}  // namespace
}  // namespace zelv::platform
