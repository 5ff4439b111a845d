#pragma once
// Calls one command body as the page would, and records how it answered.

#include <functional>
#include <memory>

#include <asio/awaitable.hpp>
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

}  // namespace zelv::printer::command_call
