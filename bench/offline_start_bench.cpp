// Offline start: the time from starting the shell (without its window, so without
// loading the window libraries either, whose cost startup_bench shows) to its
// "backend-ready" event, on a first launch (the cluster is made) and on a later one
// (the cluster is started), beside the same PostgreSQL commands run bare from a shell
// script. The difference is what the supervisor adds: settings and secrets, the
// cluster checks, the API service and the readiness wait, whose first poll comes
// 500 ms after the service started. Run it as an unprivileged user: PostgreSQL
// refuses root (tests/offline/as_unprivileged does that).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/whole_process/report_table.hpp"
#include "bench/whole_process/sample_summary.hpp"
#include "bench/whole_process/watched_process.hpp"
#include "tests/peers/captured_run.hpp"
#include "tests/peers/temp_dir.hpp"

namespace {

using namespace zelv::bench;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int runs = 3;
constexpr auto ready_timeout = std::chrono::seconds(180);
constexpr std::string_view ready_line = "event backend-ready";
constexpr std::string_view postgresql_bin = "/usr/lib/postgresql/15/bin";

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

fw::Result<double> shell_start(const fs::path& data_home) {
    const auto start = Clock::now();
    auto shell = FW_TRY(WatchedProcess::start(
        {.argv = {OFFLINE_SHELL_BINARY},
         .env = {{"ZELV_APP_MODE", "offline"}, {"XDG_DATA_HOME", data_home.string()}, {"HOME", data_home.string()}}}));
    auto ready = shell.wait_for_line(ready_line, ready_timeout);
    const double elapsed = ms_since(start);
    if (!ready)
        return fw::fail(ready.error() + "\n" + shell.output());
    return elapsed;  // Leaving: SIGTERM ends the shell, which stops the service and the server.
}

// The same PostgreSQL commands, bare.
fw::Result<double> bare_start(const fs::path& dir, bool first) {
    const std::string bin(postgresql_bin);
    const std::string data = (dir / "pgdata").string();
    std::string script = "set -e\n";
    if (first)
        script += fmt::format(
            "printf secret > '{0}/pw'\n"
            "'{1}/initdb' -D '{2}' -U zelv --pwfile '{0}/pw' --auth scram-sha-256 --encoding UTF8 --locale C >/dev/null\n"
            "rm '{0}/pw'\n",
            dir.string(), bin, data);
    script += fmt::format("'{0}/pg_ctl' start -D '{1}' -o '-p 8893 -h 127.0.0.1 -c unix_socket_directories=' -l "
                          "'{2}/postgres.log' -w -t 30 >/dev/null\n",
                          bin, data, dir.string());
    if (first)
        script += fmt::format("export PGPASSWORD=secret\n'{0}/createdb' -U zelv -h 127.0.0.1 -p 8893 zelv\n"
                              "'{0}/psql' -q -U zelv -h 127.0.0.1 -p 8893 -d zelv -f '{1}' --single-transaction "
                              "--set ON_ERROR_STOP=1 >/dev/null\n",
                              bin, INIT_DB_SQL);
    const auto start = Clock::now();
    auto run = zelv::peers::run_captured({"sh", "-c", script}, {}, std::chrono::seconds(180));
    const double elapsed = ms_since(start);
    zelv::peers::run_captured({bin + "/pg_ctl", "stop", "-D", data, "-m", "fast"});
    if (run.exit_code != 0)
        return fw::fail("the bare script failed: " + run.err);
    return elapsed;
}

std::string ms(double value) { return fmt::format("{:.0f}", value); }

}  // namespace

int main() {
    std::vector<double> shell_first, shell_later, bare_first, bare_later;
    for (int run = 0; run < runs; ++run) {
        zelv::peers::TempDir dir;
        // The first start makes the cluster; the second finds it.
        for (auto* samples : {&shell_first, &shell_later}) {
            auto elapsed = shell_start(dir.path());
            if (!elapsed) {
                std::fprintf(stderr, "shell: %s\n", elapsed.error().c_str());
                return 1;
            }
            samples->push_back(*elapsed);
        }
        zelv::peers::TempDir bare_dir;
        for (auto [samples, first] : {std::pair{&bare_first, true}, std::pair{&bare_later, false}}) {
            auto elapsed = bare_start(bare_dir.path(), first);
            if (!elapsed) {
                std::fprintf(stderr, "%s\n", elapsed.error().c_str());
                return 1;
            }
            samples->push_back(*elapsed);
        }
    }
    const auto first_shell = summarize(shell_first), first_bare = summarize(bare_first);
    const auto later_shell = summarize(shell_later), later_bare = summarize(bare_later);
    ReportTable table({"launch (median of 3, ms)", "shell to backend-ready", "bare PostgreSQL commands", "overhead"});
    table.add({"first", ms(first_shell.median), ms(first_bare.median), ms(first_shell.median - first_bare.median)});
    table.add({"later", ms(later_shell.median), ms(later_bare.median), ms(later_shell.median - later_bare.median)});
    std::printf("%s", table.text().c_str());
    std::printf("goals: first launch overhead <= 1000 ms, later launch overhead <= 600 ms\n");
}
