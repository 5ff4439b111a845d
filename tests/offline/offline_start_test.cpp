#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/offline/offline_install.hpp"
#include "tests/peers/captured_run.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/loopback.hpp"
#include "tests/peers/wait_until.hpp"

namespace zelv::offline_test {
namespace {

namespace fs = std::filesystem;

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The shell's own lines of api.log, without their time stamps.
std::vector<std::string> shell_lines(const std::string& log) {
    static const std::regex prefix(R"(^\[[0-9]+\] \[zelv-desktop\] (.*)$)");
    std::vector<std::string> lines;
    std::istringstream stream(log);
    for (std::string line; std::getline(stream, line);)
        if (std::smatch match; std::regex_match(line, match, prefix))
            lines.push_back(match[1]);
    return lines;
}

std::string replaced_once(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

const char* const schema_tables = "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public'";
const char* const whole_schema = "accounts,app_meta,transactions\n";

TEST(OfflineStart, FirstLaunchInitialisesTheClusterStartsTheServiceAndStopsBothAtExit) {
    OfflineInstall install;
    auto shell = install.start();
    auto outcome = shell.wait_for_outcome();
    ASSERT_TRUE(outcome) << shell.output();
    ASSERT_EQ(outcome->first, "backend-ready") << shell.output();
    EXPECT_EQ(outcome->second, nullptr);

    // Settings, secrets and logs, owner-only, as is every folder made for them; the
    // password file is gone.
    for (const auto& file : {install.app_data_dir() / "instance.key", install.app_data_dir() / "db.conf",
                             install.log("api.log"), install.log("postgres.log"), install.framework_log()})
        EXPECT_EQ(peers::file_mode(file), 0600u) << file;
    for (const auto& folder : {install.root() / "data", install.app_data_dir(), install.app_data_dir() / "logs",
                               install.app_data_dir() / "bootstrap", install.framework_log().parent_path(),
                               install.framework_log().parent_path().parent_path()})
        EXPECT_EQ(peers::file_mode(folder), 0700u) << folder;
    EXPECT_FALSE(fs::exists(install.app_data_dir() / "bootstrap" / "pgpwfile.tmp"));
    EXPECT_TRUE(fs::exists(install.data_dir() / "PG_VERSION"));
    EXPECT_FALSE(fs::exists(install.app_data_dir() / "pgdata.initdb"));

    // The server runs on TCP only; db.conf and the cluster agree, and the stand-in
    // service answers while its database does.
    EXPECT_EQ(install.query(schema_tables), whole_schema);
    EXPECT_EQ(health_status(), 200);
    const std::string conf = peers::file_content(install.data_dir() / "postgresql.conf");
    EXPECT_EQ(count_of(conf, "\nlog_checkpoints                   = off\n"), 1u);
    EXPECT_EQ(count_of(conf, "\njit                               = off\n"), 1u);

    const std::string postgres_log = peers::file_content(install.log("postgres.log"));
    for (const char* frame : {"=== initdb stdout ===\n", "\n=== initdb stderr ===\n", "=== createdb stdout ===\n",
                              "=== createdb stderr ===\n", "=== ensure_schema stdout ===\n",
                              "=== ensure_schema stderr ===\n"})
        EXPECT_EQ(count_of(postgres_log, frame), 1u) << frame << postgres_log;
    EXPECT_EQ(count_of(postgres_log, "reusing stale instance"), 0u);

    const std::string api_log = peers::file_content(install.log("api.log"));
    const auto lines = shell_lines(api_log);
    ASSERT_EQ(lines.size(), 8u) << api_log;
    EXPECT_EQ(lines[0], "=== Zorvanta startup ===");
    EXPECT_EQ(lines[1], "log file: " + install.log("api.log").string());
    EXPECT_EQ(lines[2], "Starting portable PostgreSQL on port 8893...");
    EXPECT_EQ(lines[3], "PostgreSQL ready. Connection: postgresql://zelv:***@127.0.0.1:8893/zelv");
    EXPECT_EQ(lines[4], "DB config file: " + (install.app_data_dir() / "db.conf").string());
    EXPECT_EQ(lines[5], "Starting API sidecar on port 8894...");
    EXPECT_EQ(lines[6], "API sidecar started; waiting for it to accept connections.");
    EXPECT_TRUE(std::regex_match(lines[7], std::regex(R"(API is accepting connections \(attempt [0-9]+\)\. Emitting backend-ready\.)")))
        << lines[7];
    // The service's own output goes to the same file; no secret reaches it.
    EXPECT_NE(api_log.find("zelv-api stand-in starting on 127.0.0.1:8894; database connected"), std::string::npos) << api_log;
    EXPECT_EQ(api_log.find(install.password()), std::string::npos);

    EXPECT_EQ(shell.close(), 0);
    EXPECT_FALSE(port_accepts(8894));
    EXPECT_FALSE(port_accepts(8893));
    EXPECT_FALSE(fs::exists(install.data_dir() / "postmaster.pid"));

    // A later launch starts the existing cluster and touches nothing of it.
    auto later = install.start();
    outcome = later.wait_for_outcome();
    ASSERT_TRUE(outcome && outcome->first == "backend-ready") << later.output();
    EXPECT_EQ(peers::file_content(install.data_dir() / "postgresql.conf"), conf);
    const std::string later_log = peers::file_content(install.log("postgres.log"));
    EXPECT_EQ(count_of(later_log, "=== initdb stdout ==="), 1u);
    EXPECT_EQ(count_of(later_log, "=== createdb stdout ==="), 1u);
    EXPECT_EQ(count_of(later_log, "=== ensure_schema stdout ==="), 1u);
    EXPECT_EQ(health_status(), 200);
    // The service answers only while its database does.
    peers::run_captured({postgresql_program("pg_ctl").string(), "stop", "-D", install.data_dir().string(), "-m", "fast"});
    EXPECT_EQ(health_status(), 503);
    EXPECT_EQ(later.close(), 0);
}

// postgresql.conf is the administrator's file as much as the shell's: a comment in another
// encoding (Turkish in ISO-8859-9, where "ı" is the byte 0xFD), or the tuning block edited
// by hand, its first setting commented out and JIT turned on. The later starts, which
// restart the server, reach backend-ready, leave every byte of the file as it was, and
// the server runs with the user's settings.
TEST(OfflineStart, EditsOfPostgresqlConfSurviveTheLaterStarts) {
    struct Case {
        const char* name;
        std::string (*edit)(std::string conf);
        const char* jit;  // What the server says of jit afterwards.
    };
    const Case cases[] = {
        {"a comment in ISO-8859-9",
         [](std::string conf) { return conf + "# Y\xFDnetici notu: yedekleme gece yap\xFDl\xFDr.\n"; }, "off"},
        {"the tuning block edited by hand",
         [](std::string conf) {
             conf = replaced_once(conf, "\nlog_checkpoints ", "\n#log_checkpoints ");
             return replaced_once(conf, "\njit                               = off\n",
                                  "\njit                               = on\n");
         },
         "on"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        OfflineInstall install;
        {
            auto shell = install.start();
            ASSERT_TRUE(shell.wait_for_outcome()) << shell.output();
            ASSERT_EQ(shell.close(), 0);
        }
        const fs::path conf = install.data_dir() / "postgresql.conf";
        const std::string edited = each.edit(peers::file_content(conf));
        std::ofstream(conf, std::ios::binary | std::ios::trunc) << edited;
        for (int start = 0; start < 2; ++start) {
            auto next = install.start();
            auto outcome = next.wait_for_outcome();
            ASSERT_TRUE(outcome) << next.output();
            ASSERT_EQ(outcome->first, "backend-ready") << next.output();
            EXPECT_EQ(peers::file_content(conf), edited);
            EXPECT_EQ(install.query("SHOW jit"), std::string(each.jit) + "\n");
            EXPECT_EQ(health_status(), 200);
            EXPECT_EQ(next.close(), 0);
        }
    }
}

TEST(OfflineStart, AKilledShellTakesTheServiceWithItAndTheNextStartReusesTheServer) {
    OfflineInstall install;
    auto shell = install.start();
    auto outcome = shell.wait_for_outcome();
    ASSERT_TRUE(outcome && outcome->first == "backend-ready") << shell.output();
    const std::string pid_file = peers::file_content(install.data_dir() / "postmaster.pid");
    shell.kill();
    // The job: the service dies with the shell; the server is no member and runs on.
    EXPECT_TRUE(peers::wait_until(1s, [] { return !port_accepts(8894); }));
    EXPECT_TRUE(port_accepts(8893));

    auto next = install.start();
    outcome = next.wait_for_outcome();
    ASSERT_TRUE(outcome && outcome->first == "backend-ready") << next.output();
    const std::string postgres_log = peers::file_content(install.log("postgres.log"));
    EXPECT_EQ(count_of(postgres_log, "[zelv-pg] Port already live \xE2\x80\x94 reusing stale instance.\n"), 1u);
    // No pg_ctl start: the same server, with the same lock file.
    EXPECT_EQ(peers::file_content(install.data_dir() / "postmaster.pid"), pid_file);
    EXPECT_EQ(health_status(), 200);
    // A reused server is stopped at exit like a started one.
    EXPECT_EQ(next.close(), 0);
    EXPECT_FALSE(port_accepts(8893));
}

// What a crash of the machine leaves: the lock file of a server that is gone, whose
// number another program may have taken after the restart.
TEST(OfflineStart, AStaleLockFileIsRemovedAndTheServerStarted) {
    struct Case {
        const char* name;
        bool number_taken;
    };
    const Case cases[] = {{"the number is free", false}, {"another program has the number", true}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        OfflineInstall install;
        auto shell = install.start();
        ASSERT_TRUE(shell.wait_for_outcome()) << shell.output();
        std::string pid_file = peers::file_content(install.data_dir() / "postmaster.pid");
        ASSERT_EQ(shell.close(), 0);
        if (each.number_taken)
            pid_file.replace(0, pid_file.find('\n'), std::to_string(::getpid()));
        std::ofstream(install.data_dir() / "postmaster.pid") << pid_file;

        auto next = install.start();
        auto outcome = next.wait_for_outcome();
        ASSERT_TRUE(outcome && outcome->first == "backend-ready") << next.output();
        EXPECT_NE(peers::file_content(install.data_dir() / "postmaster.pid"), pid_file);
        EXPECT_EQ(install.query(schema_tables), whole_schema);
        EXPECT_EQ(next.close(), 0);
    }
}

// A shell killed while pg_ctl waited leaves its server coming up, listening before it
// takes connections. The next start waits for it and reuses it: it neither asks it
// while it refuses nor lets a second postmaster try the cluster.
TEST(OfflineStart, AServerStillComingUpIsWaitedForAndReused) {
    OfflineInstall install;
    {
        auto shell = install.start();
        ASSERT_TRUE(shell.wait_for_outcome()) << shell.output();
        ASSERT_EQ(shell.close(), 0);
    }
    // Archive recovery keeps the server "starting" while its restore command runs: here
    // until the test removes the hold file.
    const auto hold = install.root() / "hold";
    std::ofstream(hold).put('\n');
    std::ofstream(install.data_dir() / "recovery.signal").put('\n');
    std::ofstream(install.data_dir() / "postgresql.conf", std::ios::app)
        << "restore_command = 'while [ -e " << hold.string() << " ]; do sleep 0.05; done; false'\n";
    const auto started = peers::run_captured({postgresql_program("pg_ctl").string(), "start", "-W", "-D",
                                              install.data_dir().string(), "-l", install.log("postgres.log").string(),
                                              "-o", "-p 8893 -h 127.0.0.1 -c unix_socket_directories="});
    ASSERT_EQ(started.exit_code, 0) << started.err;
    const auto lock_file = install.data_dir() / "postmaster.pid";
    ASSERT_TRUE(peers::wait_until(10s, [&] {
        return peers::file_content(lock_file).find("\nstarting") != std::string::npos && port_accepts(8893);
    })) << peers::file_content(lock_file);
    const auto server_pid = [&] {
        const std::string lock = peers::file_content(lock_file);
        return lock.substr(0, lock.find('\n'));
    };
    const std::string earlier_server = server_pid();

    auto next = install.start();
    // Time for a start that does not wait to ask the server, or to start another.
    std::this_thread::sleep_for(1500ms);
    fs::remove(hold);
    auto outcome = next.wait_for_outcome();
    ASSERT_TRUE(outcome && outcome->first == "backend-ready") << next.output();
    const std::string postgres_log = peers::file_content(install.log("postgres.log"));
    EXPECT_EQ(count_of(postgres_log, "reusing stale instance"), 1u) << postgres_log;
    EXPECT_EQ(count_of(postgres_log, "the database system is starting up"), 0u) << postgres_log;
    EXPECT_EQ(count_of(postgres_log, "=== createdb stdout ==="), 1u) << postgres_log;
    EXPECT_EQ(server_pid(), earlier_server);
    EXPECT_EQ(install.query(schema_tables), whole_schema);
    EXPECT_EQ(health_status(), 200);
    EXPECT_EQ(next.close(), 0);
    EXPECT_FALSE(port_accepts(8893));
}

// The server is restarted, and asked what it holds while pg_ctl still waits for it.
TEST(OfflineStart, ARestartedServerGetsWhatItsDatabaseLacks) {
    struct Case {
        const char* name;
        const char* database;
        const char* sql;
    };
    const Case cases[] = {
        {"the schema", "zelv", "DROP TABLE accounts, app_meta, transactions"},
        {"the database", "postgres", "DROP DATABASE zelv WITH (FORCE)"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        OfflineInstall install;
        auto shell = install.start();
        ASSERT_TRUE(shell.wait_for_outcome()) << shell.output();
        install.query(each.sql, each.database);
        ASSERT_EQ(shell.close(), 0);
        const auto earlier_log = peers::file_content(install.log("postgres.log")).size();

        auto next = install.start();
        auto outcome = next.wait_for_outcome();
        ASSERT_TRUE(outcome && outcome->first == "backend-ready") << next.output();
        EXPECT_EQ(install.query(schema_tables), whole_schema);
        // No connection came before the server would take it.
        const std::string later_log = peers::file_content(install.log("postgres.log")).substr(earlier_log);
        EXPECT_EQ(later_log.find("the database system is starting up"), std::string::npos) << later_log;
        EXPECT_EQ(next.close(), 0);
    }
}

TEST(OfflineStart, AServiceAlreadyOnThePortIsReusedAndLeftRunningAtExit) {
    OfflineInstall install;
    // Someone else's program on 8894: any listener counts as the service.
    auto other = foreign_listener(8894);
    ASSERT_TRUE(other);

    auto shell = install.start();
    auto outcome = shell.wait_for_outcome();
    ASSERT_TRUE(outcome && outcome->first == "backend-ready") << shell.output();
    EXPECT_NE(shell.output().find("[zelv] API port 8894 already live \xE2\x80\x94 reusing stale sidecar.\n"),
              std::string::npos)
        << shell.output();
    const std::string api_log = peers::file_content(install.log("api.log"));
    EXPECT_EQ(api_log.find("zelv-api stand-in"), std::string::npos) << api_log;
    EXPECT_NE(api_log.find("(attempt 1)"), std::string::npos) << api_log;

    EXPECT_EQ(shell.close(), 0);
    EXPECT_TRUE(port_accepts(8894));
    EXPECT_FALSE(port_accepts(8893));
}

TEST(OfflineStart, AtExitTheServiceIsReapedBeforeTheServerIsAskedToStop) {
    OfflineInstall install;
    const fs::path order = install.root() / "order.log";
    install.wrap_service("echo $$ > '" + (install.root() / "api.pid").string() + "'");
    install.replace_program(install.programs_dir() / "pg_ctl",
                            "#!/bin/sh\nif [ \"$1\" = stop ]; then\n"
                            "  if kill -0 $(cat '" + (install.root() / "api.pid").string() + "') 2>/dev/null; then "
                            "echo 'service alive' >> '" + order.string() + "'; else echo 'service gone' >> '" +
                                order.string() + "'; fi\nfi\nexec '" + postgresql_program("pg_ctl").string() +
                                "' \"$@\"\n");
    auto shell = install.start();
    auto outcome = shell.wait_for_outcome();
    ASSERT_TRUE(outcome && outcome->first == "backend-ready") << shell.output();
    EXPECT_EQ(shell.close(), 0);
    EXPECT_EQ(peers::file_content(order), "service gone\n");
    EXPECT_FALSE(port_accepts(8893));
}

TEST(OfflineStart, AServiceKilledFromOutsideStillLetsTheShellEnd) {
    OfflineInstall install;
    install.wrap_service("echo $$ > '" + (install.root() / "api.pid").string() + "'");
    auto shell = install.start();
    ASSERT_TRUE(shell.wait_for_outcome()) << shell.output();
    ::kill(std::stoi(peers::file_content(install.root() / "api.pid")), SIGKILL);
    EXPECT_TRUE(peers::wait_until(5s, [] { return !port_accepts(8894); }));
    EXPECT_EQ(shell.close(), 0);
    EXPECT_FALSE(port_accepts(8893));
}

TEST(OfflineStart, TheServerListensOnThePortOfTheSettings) {
    OfflineInstall install;
    auto port = peers::free_loopback_port();
    ASSERT_TRUE(port) << port.error();
    fs::create_directories(install.app_data_dir());
    std::ofstream(install.app_data_dir() / "db.conf") << "password=chosen by the user\nport=" << *port << "\n";
    auto shell = install.start();
    auto outcome = shell.wait_for_outcome();
    ASSERT_TRUE(outcome && outcome->first == "backend-ready") << shell.output();
    EXPECT_TRUE(port_accepts(*port));
    EXPECT_FALSE(port_accepts(8893));
    const auto lines = shell_lines(peers::file_content(install.log("api.log")));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "Starting portable PostgreSQL on port " + std::to_string(*port) + "...");
    EXPECT_EQ(lines[3], "PostgreSQL ready. Connection: postgresql://zelv:***@127.0.0.1:" + std::to_string(*port) + "/zelv");
    EXPECT_EQ(health_status(), 200);
    EXPECT_EQ(shell.close(), 0);
    EXPECT_FALSE(port_accepts(*port));
}

// The settings name another port while a server of an earlier run is left running on
// the old one: the start fails, and the server keeps its lock file, without which it
// could not be stopped and a second postmaster could try the cluster.
TEST(OfflineStart, ARunningServerKeepsItsLockFileWhenTheSettingsNameAnotherPort) {
    OfflineInstall install;
    auto shell = install.start();
    ASSERT_TRUE(shell.wait_for_outcome()) << shell.output();
    shell.kill();
    const std::string pid_file = peers::file_content(install.data_dir() / "postmaster.pid");
    auto port = peers::free_loopback_port();
    ASSERT_TRUE(port) << port.error();
    const std::string password = install.password();
    std::ofstream(install.app_data_dir() / "db.conf") << "password=" << password << "\nport=" << *port << "\n";

    auto next = install.start();
    auto outcome = next.wait_for_outcome();
    ASSERT_TRUE(outcome) << next.output();
    EXPECT_EQ(outcome->first, "startup-error");
    EXPECT_EQ(peers::file_content(install.data_dir() / "postmaster.pid"), pid_file);
    EXPECT_EQ(install.query(schema_tables), whole_schema);
}

}  // namespace
}  // namespace zelv::offline_test
