#include <signal.h>
#include <string.h>

#include <fstream>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/offline/offline_install.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/wait_until.hpp"

namespace zelv::offline_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// SIGTERM (a logout, `kill`, a service manager), SIGINT (Ctrl-C) and SIGHUP end the shell
// as a close of the program does: the service is killed and reaped, then the server is
// stopped, and the shell ends with a close's code. The first start makes the cluster, the
// later ones restart it.
TEST(PoliteEnd, EachEndSignalStopsTheServiceAndThenTheServer) {
    OfflineInstall install;
    const fs::path order = install.root() / "order.log";
    const fs::path service_pid = install.root() / "api.pid";
    install.wrap_service("echo $$ > '" + service_pid.string() + "'");
    // pg_ctl stop notes whether the service was still there, even as a zombie.
    install.replace_program(
        install.programs_dir() / "pg_ctl",
        fmt::format(
            "#!/bin/sh\n"
            "if [ \"$1\" = stop ]; then\n"
            "  if kill -0 $(cat '{}') 2>/dev/null; then echo 'service alive'; else echo 'service gone'; fi >> '{}'\n"
            "fi\n"
            "exec '{}' \"$@\"\n",
            service_pid.string(), order.string(), postgresql_program("pg_ctl").string()));
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        fs::remove(order);
        const auto log_before = peers::file_content(install.log("postgres.log")).size();
        auto shell = install.start();
        auto outcome = shell.wait_for_outcome();
        ASSERT_TRUE(outcome && outcome->first == "backend-ready") << shell.output();

        shell.signal(signal);
        EXPECT_EQ(shell.wait_for_exit(60s), 0) << shell.output();
        EXPECT_EQ(peers::file_content(order), "service gone\n");
        EXPECT_FALSE(port_accepts(8894));
        EXPECT_FALSE(port_accepts(8893));
        EXPECT_FALSE(fs::exists(install.data_dir() / "postmaster.pid"));
        EXPECT_FALSE(install.server_processes_left());
        const std::string log = peers::file_content(install.log("postgres.log")).substr(log_before);
        EXPECT_NE(log.find("received fast shutdown request"), std::string::npos) << log;
        EXPECT_NE(log.find("database system is shut down"), std::string::npos) << log;
    }
}

// A second signal while the exit waits for a slow stop ends the shell at once, by that
// signal. The stop it had asked for goes on without it.
TEST(PoliteEnd, ASecondSignalDuringASlowStopEndsTheShellAtOnce) {
    OfflineInstall install;
    const fs::path hold = install.root() / "hold";
    const fs::path stopping = install.root() / "stopping";
    install.replace_program(install.programs_dir() / "pg_ctl",
                            fmt::format("#!/bin/sh\n"
                                        "if [ \"$1\" = stop ]; then\n"
                                        "  : > '{}'\n"
                                        "  while [ -e '{}' ]; do sleep 0.05; done\n"
                                        "fi\n"
                                        "exec '{}' \"$@\"\n",
                                        stopping.string(), hold.string(), postgresql_program("pg_ctl").string()));
    std::ofstream(hold).put('\n');
    auto shell = install.start();
    auto outcome = shell.wait_for_outcome();
    ASSERT_TRUE(outcome && outcome->first == "backend-ready") << shell.output();

    shell.signal(SIGTERM);
    ASSERT_TRUE(peers::wait_until(30s, [&] { return fs::exists(stopping); })) << shell.output();
    const auto second = Clock::now();
    shell.signal(SIGINT);
    const auto ended = shell.wait_for_end(10s);
    ASSERT_TRUE(ended) << shell.output();
    EXPECT_EQ(*ended, fw::ExitStatus::killed(SIGINT));
    EXPECT_LT(Clock::now() - second, 2s);
    // The service went before the stop began.
    EXPECT_FALSE(port_accepts(8894));

    fs::remove(hold);
    EXPECT_TRUE(peers::wait_until(30s, [&] { return !port_accepts(8893) && !install.server_processes_left(); }));
}

// An end that falls into a start, wherever, leaves nothing running: the exit waits for
// the start to register what it started, then stops it. pg_ctl start here takes a
// moment longer after the server is up, as a loaded machine makes it: that moment, before
// the start has registered the server, is where an end used to stop nothing. The first
// start makes the cluster and is ended while initdb runs; the later ones are ended at
// moments spread over the first second after their start began.
TEST(PoliteEnd, AnEndAtAnyMomentOfAStartLeavesNothingRunning) {
    OfflineInstall install;
    const fs::path initdb_began = install.root() / "initdb-began";
    const fs::path server_up = install.root() / "server-up";
    install.replace_program(install.programs_dir() / "initdb",
                            fmt::format("#!/bin/sh\n: > '{}'\nexec '{}' \"$@\"\n", initdb_began.string(),
                                        postgresql_program("initdb").string()));
    install.replace_program(install.programs_dir() / "pg_ctl",
                            fmt::format("#!/bin/sh\n"
                                        "if [ \"$1\" = start ]; then\n"
                                        "  '{0}' \"$@\"; status=$?\n"
                                        "  : > '{1}'\n"
                                        "  sleep 0.3\n"
                                        "  exit $status\n"
                                        "fi\n"
                                        "exec '{0}' \"$@\"\n",
                                        postgresql_program("pg_ctl").string(), server_up.string()));
    struct Moment {
        std::optional<fs::path> marker;  // The end comes once this file is there,
        std::chrono::milliseconds after;  // or this long after the start.
    };
    std::vector<Moment> moments{{initdb_began, 0ms}, {server_up, 0ms}};
    for (auto after = 0ms; after < 1000ms; after += 125ms)
        moments.push_back({std::nullopt, after});
    for (const auto& [marker, after] : moments) {
        SCOPED_TRACE(marker ? marker->filename().string() : fmt::format("{} ms", after.count()));
        fs::remove(initdb_began);
        fs::remove(server_up);
        const auto log_before = peers::file_content(install.log("api.log")).size();
        auto shell = install.start();
        // The start has begun once its header is in api.log.
        ASSERT_TRUE(peers::wait_until(60s, [&] {
            return peers::file_content(install.log("api.log")).size() > log_before;
        })) << shell.output();
        if (marker)
            ASSERT_TRUE(peers::wait_until(60s, [&] { return fs::exists(*marker); })) << shell.output();
        else
            std::this_thread::sleep_for(after);

        shell.signal(SIGTERM);
        EXPECT_EQ(shell.wait_for_exit(120s), 0) << shell.output();
        EXPECT_FALSE(port_accepts(8894));
        EXPECT_FALSE(port_accepts(8893));
        EXPECT_FALSE(fs::exists(install.data_dir() / "postmaster.pid"));
        EXPECT_FALSE(install.server_processes_left());
    }
}

}  // namespace
}  // namespace zelv::offline_test
