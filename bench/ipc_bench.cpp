// Whole-process IPC round trips from the page: the shell's bridge answering
// get_startup_state, beside the bench's bare WebKitGTK program whose main-world
// message handler answers each message by evaluating script in the page. One page
// loop drives both; the shell's page runs it through WebDriver.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/whole_process/bare_webview_lines.hpp"
#include "bench/whole_process/ipc_loop_script.hpp"
#include "bench/whole_process/program_environment.hpp"
#include "bench/whole_process/report_table.hpp"
#include "bench/whole_process/sample_summary.hpp"
#include "bench/whole_process/watched_process.hpp"
#include "tests/peers/page_session.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/xvfb.hpp"

namespace {

using Json = nlohmann::json;
using namespace zelv::bench;
using zelv::peers::PageSession;
using zelv::peers::TempDir;
using zelv::peers::Xvfb;

// The shell may be at most 1.20 times the bare program, whichever way of calling is compared.
constexpr double goal_ratio = 1.20;
// The programs take turns this many times, so a drift of the machine's load touches both alike.
constexpr int rounds = 5;
// The same limit bounds the shell's polling and the wait for the bare program's result line.
constexpr auto loop_timeout = std::chrono::minutes(5);
constexpr auto poll_interval = std::chrono::seconds(1);

// The loop outlasts WebDriver's script timeout, so it runs detached and leaves its
// result on the page, which the bench then collects.
constexpr std::string_view shell_start_script = R"js(
window.__ipcBenchResult = null;
ipcLoop(() => window.__ZELV_IPC__.invoke("get_startup_state"), PLAN).then(
  (result) => { window.__ipcBenchResult = result; },
  (error) => { window.__ipcBenchResult = { error: String(error) }; });
return true;
)js";
// Stays null until the detached loop has settled, which tells the poll to keep waiting.
constexpr std::string_view shell_result_script = "return window.__ipcBenchResult ?? null;";

fw::Result<Json> run_in_shell(PageSession& page) {
    std::string script = std::string(ipc_loop_script()) + std::string(shell_start_script);
    // The plan literal replaces the PLAN token so both programs run the same default plan.
    script.replace(script.find("PLAN"), 4, ipc_loop_plan_literal(IpcLoopPlan{}));
    // Returns once the start script's own return runs, while the loop keeps going in the page.
    FW_TRY(page.driver().execute_sync(script));
    const auto deadline = std::chrono::steady_clock::now() + loop_timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(poll_interval);
        // A WebDriver failure while polling ends the run with that error, without waiting for the
        // deadline.
        auto result = FW_TRY(page.driver().execute_sync(shell_result_script));
        if (!result.is_null())
            return result;
    }
    return fw::fail("the shell's page did not finish the loop in time");
}

fw::Result<Json> run_in_bare(const Xvfb& xvfb, const std::filesystem::path& dir) {
    // A new bare process for each round, in IPC mode, with the Xvfb display and its own folder
    // from program_environment.
    auto process = FW_TRY(WatchedProcess::start(
        {.argv = {BARE_WEBVIEW_BINARY, "ipc"}, .env = program_environment(xvfb, dir)}));
    auto line = process.wait_for_line(bare_ipc_result_prefix, loop_timeout);
    if (!line)
        return fw::fail(line.error() + "\n" + process.output());
    // The JSON is whatever follows the prefix on the line, wherever the prefix sits in it.
    auto result = Json::parse(line->substr(line->find(bare_ipc_result_prefix) + bare_ipc_result_prefix.size()),
                              nullptr, false);
    if (result.is_discarded())
        return fw::fail("the bare program's result is not JSON");
    return result;
}

// The figures of one run, or, after median_of, the per-round medians, where only median and p99 of
// each summary are set.
struct Figures {
    SampleSummary sequential_us;  // Of the per-call means of the batches.
    double sequential_per_second = 0;
    SampleSummary in_flight_ms;  // Of single calls, on WebKit's 1 ms clock.
    double in_flight_mean_us = 0;  // Outstanding calls over throughput (Little's law).
    double in_flight_per_second = 0;
};

fw::Result<Figures> figures_of(fw::Result<Json> run) {
    const Json result = FW_TRY(std::move(run));
    // An error from the page, or a result without batch means, fails the round with the whole
    // result shown.
    if (!result.is_object() || result.contains("error") || !result.contains("batchMeansMs"))
        return fw::fail("the loop failed: " + result.dump());
    const IpcLoopPlan plan;
    std::vector<double> batch_us;
    for (const auto& mean : result["batchMeansMs"])
        batch_us.push_back(mean.get<double>() * 1000);
    Figures out;
    out.sequential_us = summarize(batch_us);
    // Throughput is calls over the whole sequential time: 10 batches of 100 calls in 250 ms give
    // 1000 / 250 × 1000 = 4000 calls per second.
    out.sequential_per_second = plan.batches * plan.batch_size / result["sequentialMs"].get<double>() * 1000;
    out.in_flight_ms = summarize(result["inFlightLatenciesMs"].get<std::vector<double>>());
    out.in_flight_per_second = plan.in_flight_calls / result["inFlightMs"].get<double>() * 1000;
    // Little's law: mean time per call is outstanding calls over throughput, so 64 outstanding at
    // 32,000 calls per second gives 64 / 32,000 s = 2000 us.
    out.in_flight_mean_us = plan.in_flight / out.in_flight_per_second * 1e6;
    return out;
}

// Each figure's median over the rounds.
Figures median_of(const std::vector<Figures>& runs) {
    // Collects one field from every round and returns the median of those values.
    const auto median = [&](auto field) {
        std::vector<double> values;
        for (const auto& run : runs)
            values.push_back(field(run));
        return summarize(values).median;
    };
    Figures out;
    out.sequential_us.median = median([](const Figures& f) { return f.sequential_us.median; });
    out.sequential_us.p99 = median([](const Figures& f) { return f.sequential_us.p99; });
    out.sequential_per_second = median([](const Figures& f) { return f.sequential_per_second; });
    out.in_flight_ms.median = median([](const Figures& f) { return f.in_flight_ms.median; });
    out.in_flight_ms.p99 = median([](const Figures& f) { return f.in_flight_ms.p99; });
    out.in_flight_mean_us = median([](const Figures& f) { return f.in_flight_mean_us; });
    out.in_flight_per_second = median([](const Figures& f) { return f.in_flight_per_second; });
    return out;
}

std::string fixed(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

}  // namespace

int main() {
    // Holds both programs' folders, "bare" and "shell", and removes them when main returns.
    TempDir dir;
    auto xvfb = Xvfb::start();
    if (!xvfb) {
        std::fprintf(stderr, "ipc_bench: %s\n", xvfb.error().c_str());
        return 1;
    }
    // The shell is started once and reused each round, while run_in_bare starts a new bare process
    // every round.
    auto page = PageSession::start(ZELV_SHELL_BINARY, dir.path() / "shell");
    if (!page) {
        std::fprintf(stderr, "ipc_bench: %s\n", page.error().c_str());
        return 1;
    }
    std::vector<Figures> bare_runs;
    std::vector<Figures> shell_runs;
    for (int round = 0; round < rounds; ++round) {
        auto bare = figures_of(run_in_bare(*xvfb, dir.path() / "bare"));
        auto shell = figures_of(run_in_shell(**page));
        // A failure of either program ends the bench with exit code 1 and no table.
        for (const auto* result : {&bare, &shell}) {
            if (!*result) {
                std::fprintf(stderr, "ipc_bench: %s\n", result->error().c_str());
                return 1;
            }
        }
        bare_runs.push_back(*bare);
        shell_runs.push_back(*shell);
    }
    const Figures bare = median_of(bare_runs);
    const Figures shell = median_of(shell_runs);
    const IpcLoopPlan plan;
    std::printf("IPC round trip from the page, get_startup_state\n"
                "sequential: %d calls as %d batches of %d after %d warm-up; latency = the mean call time of a batch\n"
                "in flight:  %d calls, %d outstanding; single-call latency on WebKit's 1 ms page clock, mean by "
                "Little's law\n"
                "each figure: the median over %d rounds, the programs taking turns\n\n",
                plan.batches * plan.batch_size, plan.batches, plan.batch_size, plan.warmup_calls, plan.in_flight_calls,
                plan.in_flight, rounds);
    ReportTable table({"program", "seq median us", "seq p99 us", "seq calls/s", "64 median ms", "64 p99 ms",
                       "64 mean us", "64 calls/s"});
    for (const auto& [name, figures] : {std::pair{"bare WebKitGTK", bare}, std::pair{"shell", shell}}) {
        table.add({name, fixed(figures.sequential_us.median, 1), fixed(figures.sequential_us.p99, 1),
                   fixed(figures.sequential_per_second, 0), fixed(figures.in_flight_ms.median, 0),
                   fixed(figures.in_flight_ms.p99, 0), fixed(figures.in_flight_mean_us, 0),
                   fixed(figures.in_flight_per_second, 0)});
    }
    std::printf("%s\n", table.text().c_str());
    // The goal holds for each way of calling: the bridge adds at most a fifth.
    const double sequential_ratio = shell.sequential_us.median / bare.sequential_us.median;
    // Throughputs are inverted so the ratio reads as time per call: bare 40,000 calls per second
    // against shell 35,000 gives about 1.14.
    const double in_flight_ratio = bare.in_flight_per_second / shell.in_flight_per_second;
    // A ratio of exactly 1.20 still counts as met.
    const auto verdict = [](double ratio) { return ratio <= goal_ratio ? "met" : "not met"; };
    std::printf("shell over bare engine (goal: at most x%.2f): sequential median latency x%.2f (%s), "
                "time per call with %d in flight x%.2f (%s)\n",
                goal_ratio, sequential_ratio, verdict(sequential_ratio), plan.in_flight, in_flight_ratio,
                verdict(in_flight_ratio));
    return 0;
}
