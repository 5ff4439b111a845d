#pragma once
// Calls one command body as the page would, and records how it answered.

#include <deque>
#include <functional>
#include <memory>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "framework/ipc/invoke.hpp"
#include "tests/peers/run_coroutine.hpp"

namespace zelv::printer::command_call {

struct Answer {
    int count = 0;
    fw::Outcome outcome = fw::Outcome::Rejected;
    fw::Json value;
};

using Command = std::function<void(const fw::Invoke&)>;

// An awaited command body, run to its end on this thread.
inline Command awaited(asio::awaitable<void> (*body)(fw::Invoke)) {
    return [body](const fw::Invoke& invoke) { peers::run_coroutine(body(invoke)); };
}

// Runs the body on `args`; it must answer exactly once.
inline Answer call(const Command& command, const char* name, fw::Json args) {
    auto answer = std::make_shared<Answer>();
    fw::Invoke invoke{.command = name,
                      .args = std::move(args),
                      .window_label = "main",
                      .origin = "zelv://localhost",
                      .responder = fw::Responder([answer](fw::Outcome outcome, fw::Json value) {
                          ++answer->count;
                          answer->outcome = outcome;
                          answer->value = std::move(value);
                      })};
    command(invoke);
    EXPECT_EQ(answer->count, 1) << name;
    return *answer;
}

// Awaited command bodies run at once, as the runtime runs them: on a pool of threads,
// each on a strand of its own.
class SideBySide {
public:
    // Starts the body on `args`. Its answer, read once `finish` has returned.
    const Answer& start(asio::awaitable<void> (*body)(fw::Invoke), const char* name, fw::Json args) {
        auto& answer = m_answers.emplace_back();
        fw::Invoke invoke{.command = name,
                          .args = std::move(args),
                          .window_label = "main",
                          .origin = "zelv://localhost",
                          .responder = fw::Responder([&answer](fw::Outcome outcome, fw::Json value) {
                              ++answer.count;
                              answer.outcome = outcome;
                              answer.value = std::move(value);
                          })};
        asio::co_spawn(asio::make_strand(m_pool), body(std::move(invoke)), asio::detached);
        return answer;
    }

    // Waits until every body has ended; each must have answered exactly once.
    void finish() {
        m_pool.join();
        for (const auto& answer : m_answers)
            EXPECT_EQ(answer.count, 1);
    }

private:
    asio::thread_pool m_pool{4};
    std::deque<Answer> m_answers;  // Where each body answers: never moved.
};

}  // namespace zelv::printer::command_call
