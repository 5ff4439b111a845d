// Whole-process start-up: the time from starting a program to its page's
// load-finished, and its resident memory then, for the shell and for the bench's bare
// WebKitGTK program showing the same page files. Both run under one private Xvfb,
// each with XDG folders of its own that persist across its runs, as a user's do.

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/whole_process/bare_webview_lines.hpp"
#include "bench/whole_process/process_memory.hpp"
#include "bench/whole_process/program_environment.hpp"
#include "bench/whole_process/report_table.hpp"
#include "bench/whole_process/sample_summary.hpp"
#include "bench/whole_process/watched_process.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/xvfb.hpp"

namespace {

using namespace zelv::bench;
using zelv::peers::TempDir;
using zelv::peers::Xvfb;

constexpr std::string_view shell_loaded_line = "page loaded in window main";
constexpr int warmup_runs = 1;
constexpr int measured_runs = 5;
constexpr auto load_timeout = std::chrono::seconds(60);

struct Program {
    std::string name;
    std::vector<std::string> argv;
    std::string_view loaded_line;
    std::map<std::string, std::string> env;
    std::vector<double> load_ms;
    std::vector<double> peak_mib;
    std::vector<double> tree_peak_mib;
};

struct Run {
    double load_ms = 0;
    double peak_mib = 0;
    double tree_peak_mib = 0;
};

fw::Result<Run> run_once(const Program& program) {
    const auto start = std::chrono::steady_clock::now();
    auto process = FW_TRY(WatchedProcess::start({.argv = program.argv, .env = program.env}));
    auto loaded = process.wait_for_line(program.loaded_line, load_timeout);
    const auto end = std::chrono::steady_clock::now();
    if (!loaded) {
        // A shell of the same user already running takes a new start over as its
        // second instance, and the new one ends at once.
        return fw::fail(fmt::format("{}: {} (is another instance of it running?)\n{}", program.name, loaded.error(),
                                    process.output()));
    }
    Run run;
    run.load_ms = std::chrono::duration<double, std::milli>(end - start).count();
    run.peak_mib = static_cast<double>(peak_resident_kib(process.pid()).value_or(0)) / 1024;
    run.tree_peak_mib = static_cast<double>(tree_peak_resident_kib(process.pid())) / 1024;
    return run;
}

std::string ms(double value) { return fmt::format("{:.1f}", value); }

}  // namespace

int main() {
    auto xvfb = Xvfb::start();
    if (!xvfb) {
        std::fprintf(stderr, "startup_bench: %s\n", xvfb.error().c_str());
        return 1;
    }
    TempDir dir;
    std::vector<Program> programs = {
        {.name = "shell", .argv = {ZELV_SHELL_BINARY}, .loaded_line = shell_loaded_line},
        {.name = "bare WebKitGTK",
         .argv = {BARE_WEBVIEW_BINARY, "page", ZELV_WEB_DIR},
         .loaded_line = zelv::bench::bare_page_loaded_line},
    };
    for (std::size_t index = 0; index < programs.size(); ++index)
        programs[index].env = program_environment(*xvfb, dir.path() / std::to_string(index));

    // The programs take turns, so a drift of the machine's load touches both alike.
    for (int round = 0; round < warmup_runs + measured_runs; ++round) {
        for (auto& program : programs) {
            auto run = run_once(program);
            if (!run) {
                std::fprintf(stderr, "startup_bench: %s\n", run.error().c_str());
                return 1;
            }
            if (round < warmup_runs)
                continue;
            program.load_ms.push_back(run->load_ms);
            program.peak_mib.push_back(run->peak_mib);
            program.tree_peak_mib.push_back(run->tree_peak_mib);
        }
    }

    std::printf("Start to page load-finished, %d runs after %d warm-up (ms); VmHWM at load-finished (MiB, median)\n\n",
                measured_runs, warmup_runs);
    ReportTable table({"program", "median", "min", "max", "VmHWM", "VmHWM+children"});
    for (const auto& program : programs) {
        const auto load = summarize(program.load_ms);
        table.add({program.name, ms(load.median), ms(load.min), ms(load.max), ms(summarize(program.peak_mib).median),
                   ms(summarize(program.tree_peak_mib).median)});
    }
    std::printf("%s\n", table.text().c_str());

    const double shell = summarize(programs[0].load_ms).median;
    const double bare = summarize(programs[1].load_ms).median;
    const double shell_mib = summarize(programs[0].peak_mib).median;
    const double bare_mib = summarize(programs[1].peak_mib).median;
    std::printf("shell overhead: %+.1f ms (x%.2f) start-up, %+.1f MiB (x%.2f) VmHWM\n", shell - bare, shell / bare,
                shell_mib - bare_mib, shell_mib / bare_mib);
    return 0;
}
