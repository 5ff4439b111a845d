/*
 * Holds the page-side IPC timing loop as JavaScript text and turns an IpcLoopPlan into the object
 * literal that loop reads. The loop warms up, times sequential calls in batches, then runs
 * plan.inFlight workers that share one issued counter until plan.inFlightCalls calls have started.
 */
#include "bench/whole_process/ipc_loop_script.hpp"

#include <fmt/format.h>

namespace zelv::bench {
namespace {

// performance.now() is coarsened to whole milliseconds in WebKit, so sequential calls
// are timed in batches and only the batch means are kept.
constexpr std::string_view loop_script = R"js(
async function ipcLoop(call, plan) {
  for (let i = 0; i < plan.warmupCalls; ++i) await call();
  const batchMeansMs = [];
  const sequentialStart = performance.now();
  for (let batch = 0; batch < plan.batches; ++batch) {
    const start = performance.now();
    for (let i = 0; i < plan.batchSize; ++i) await call();
    batchMeansMs.push((performance.now() - start) / plan.batchSize);
  }
  const sequentialMs = performance.now() - sequentialStart;

  const inFlightLatenciesMs = [];
  let issued = 0;
  const worker = async () => {
    while (issued < plan.inFlightCalls) {
      ++issued;
      const start = performance.now();
      await call();
      inFlightLatenciesMs.push(performance.now() - start);
    }
  };
  const inFlightStart = performance.now();
  await Promise.all(Array.from({ length: plan.inFlight }, worker));
  const inFlightMs = performance.now() - inFlightStart;
  return { batchMeansMs, sequentialMs, inFlightLatenciesMs, inFlightMs };
}
)js";

}  // namespace

std::string_view ipc_loop_script() { return loop_script; }

std::string ipc_loop_plan_literal(const IpcLoopPlan& plan) {
    // Doubled braces are fmt's escape for literal braces, and each key must match a name the loop
    // reads, or the page sees undefined; the default plan gives "{ warmupCalls: 1000, batches:
    // 100, batchSize: 100, inFlightCalls: 10000, inFlight: 64 }".
    return fmt::format("{{ warmupCalls: {}, batches: {}, batchSize: {}, inFlightCalls: {}, inFlight: {} }}",
                       plan.warmup_calls, plan.batches, plan.batch_size, plan.in_flight_calls, plan.in_flight);
}

}  // namespace zelv::bench
