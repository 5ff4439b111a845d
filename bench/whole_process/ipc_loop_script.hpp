#pragma once
// The page-side loop that times IPC round trips: the same text drives the shell's
// bridge (through WebDriver) and the bare program's message handler (from its page).

#include <string_view>

namespace zelv::bench {

// How the loop runs; the page gets these as an object of the same names.
struct IpcLoopPlan {
    int warmup_calls = 1000;
    int batches = 100;
    int batch_size = 100;
    int in_flight_calls = 10000;
    int in_flight = 64;
};

// Defines `ipcLoop(call, plan)`: `call()` makes one round trip and gives a promise.
// It resolves to {batchMeansMs, sequentialMs, inFlightLatenciesMs, inFlightMs}:
// the mean latency of each batch of sequential calls, the time of all of them, the
// latency of each call made with `plan.in_flight` outstanding, and their total time.
std::string_view ipc_loop_script();

// The plan as the JavaScript object literal the loop takes.
std::string ipc_loop_plan_literal(const IpcLoopPlan& plan);

}  // namespace zelv::bench
