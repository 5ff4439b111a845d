// A start says ready only when the books can be kept, and a failed one says what to fix:
// the database and its schema are checked after the database step, and a failed start
// names the cause that the tools and the server gave. The disks that fill up or turn
// read-only are small file systems of their own, which the tests mount when they run as
// root.

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/offline/offline_install.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/unwritable_folder.hpp"

namespace zelv::offline_test {
namespace {

namespace fs = std::filesystem;

// Room for the cluster (with its first 16 MB of write-ahead log), the logs and the
// database, and little more.
constexpr std::uintmax_t small_disk = 64 << 20;
// What a new connection writes (the catalog cache's file), but not a database.
constexpr std::uintmax_t room_for_a_connection = 1 << 20;
const char* const schema_tables =
    "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public'";
const char* const whole_schema = "accounts,app_meta,transactions\n";

struct FailedStart {
    std::string message;
    // The public tables while the failed start's program still ran.
    std::string tables;
};

// The start's outcome, which is an error of the PostgreSQL stage: its message. Whatever
// server the start left running ends with the program.
FailedStart failed_start(const OfflineInstall& install) {
    auto shell = install.start();
    auto outcome = shell.wait_for_outcome();
    EXPECT_TRUE(outcome) << shell.output();
    if (!outcome)
        return {};
    EXPECT_EQ(outcome->first, "startup-error") << shell.output();
    EXPECT_EQ(outcome->second["status"], "error");
    EXPECT_EQ(outcome->second["stage"], "postgresql");
    EXPECT_TRUE(shell.events("backend-ready").empty());
    const std::string message = outcome->second.value("message", "");
    EXPECT_NE(shell.output().find("[zelv] PostgreSQL start failed: " + message + "\n"), std::string::npos)
        << shell.output();
    std::string tables = install.query(schema_tables);
    EXPECT_EQ(shell.close(), 0);
    EXPECT_FALSE(port_accepts(8893));
    EXPECT_FALSE(install.server_processes_left());
    return {message, std::move(tables)};
}

void expect_ready_start(const OfflineInstall& install, const std::string& accounts) {
    auto shell = install.start();
    auto outcome = shell.wait_for_outcome();
    ASSERT_TRUE(outcome) << shell.output();
    ASSERT_EQ(outcome->first, "backend-ready") << shell.output() << peers::file_content(install.log("postgres.log"));
    EXPECT_EQ(install.query(schema_tables), whole_schema);
    EXPECT_EQ(install.query("SELECT string_agg(name, ',' ORDER BY id) FROM accounts"), accounts);
    EXPECT_EQ(health_status(), 200);
    EXPECT_EQ(shell.close(), 0);
}

struct FirstLaunchCase {
    const char* name;
    bool on_small_disk;
    void (*break_install)(const OfflineInstall&);
    void (*mend_install)(const OfflineInstall&);
    const char* message;  // A regular expression for the whole text.
};

// The database step counts createdb and the schema script as done whatever they exit
// with; the question after it finds a database without its tables, or none at all.
TEST(StartCauses, AFirstLaunchWithoutTheSchemaFailsAtTheDatabaseAndTheNextStartMendsIt) {
    const FirstLaunchCase cases[] = {
        {"the schema script fails", false,
         [](const OfflineInstall& install) {
             const fs::path script = install.resource_dir() / "assets" / "init-db.sql";
             peers::write_file_text(script, peers::file_content(script) + "SELECT no_such_function();\n");
         },
         [](const OfflineInstall& install) {
             const fs::path script = install.resource_dir() / "assets" / "init-db.sql";
             const std::string text = peers::file_content(script);
             peers::write_file_text(script, text.substr(0, text.find("SELECT no_such_function();\n")));
         },
         R"(the database zelv holds none of its tables\n)"
         R"(psql:.*/init-db\.sql:[0-9]+: ERROR:  function no_such_function\(\) does not exist)"},
        {"the disk fills during createdb", true,
         [](const OfflineInstall& install) {
             install.replace_program(install.programs_dir() / "createdb",
                                     "#!/bin/sh\n" + install.app_data_fs().fill_command(room_for_a_connection) +
                                         "\nexec '" + postgresql_program("createdb").string() + "' \"$@\"\n");
         },
         [](const OfflineInstall& install) {
             install.app_data_fs().make_room();
             fs::remove(install.programs_dir() / "createdb");
             fs::create_symlink(postgresql_program("createdb"), install.programs_dir() / "createdb");
         },
         R"(the database zelv cannot be reached\n)"
         R"(createdb: error: database creation failed: ERROR:  could not extend file "base/[0-9/]+": .+\n)"
         R"(HINT:  Check free disk space\.\n)"
         R"(psql: error: .*FATAL:  database "zelv" does not exist)"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        auto install =
            each.on_small_disk ? std::make_unique<OfflineInstall>(small_disk) : std::make_unique<OfflineInstall>();
        if (each.on_small_disk && install->app_data_fs().refusal())
            GTEST_SKIP() << each.name << ": " << *install->app_data_fs().refusal();
        each.break_install(*install);
        const FailedStart failed = failed_start(*install);
        EXPECT_TRUE(std::regex_match(failed.message, std::regex(each.message))) << failed.message;
        EXPECT_NE(failed.tables, whole_schema);

        each.mend_install(*install);
        expect_ready_start(*install, "\n");
    }
}

struct LaterStartCase {
    const char* name;
    void (*break_disk)(const OfflineInstall&);
    void (*mend_disk)(const OfflineInstall&);
    const char* cause;
};

// The server cannot write its lock file: the text of the failed start keeps its port hint
// and adds the server's FATAL line, from postgres.log where the log can be written, from
// the server's own output where it cannot.
TEST(StartCauses, ALaterStartOnAFullOrReadOnlyDiskNamesItAndTheDataIsWholeOnceItIsMended) {
    const LaterStartCase cases[] = {
        {"full",
         [](const OfflineInstall& install) {
             // The server's line goes where postgres.log's last page has room, as on a
             // disk that filled up between two starts; here the page has all of it.
             const fs::path log = install.log("postgres.log");
             const auto size = fs::file_size(log);
             peers::write_file_text(log, peers::file_content(log) + std::string(4096 - size % 4096 + 1, '\n'));
             install.app_data_fs().fill();
         },
         [](const OfflineInstall& install) { install.app_data_fs().make_room(); }, "No space left on device"},
        {"read-only", [](const OfflineInstall& install) { install.app_data_fs().set_read_only(true); },
         [](const OfflineInstall& install) { install.app_data_fs().set_read_only(false); }, "Read-only file system"},
    };
    OfflineInstall install(small_disk);
    if (install.app_data_fs().refusal())
        GTEST_SKIP() << *install.app_data_fs().refusal();
    {
        auto shell = install.start();
        auto outcome = shell.wait_for_outcome();
        ASSERT_TRUE(outcome && outcome->first == "backend-ready") << shell.output();
        install.query("INSERT INTO accounts (name, kind) VALUES ('Kasa', 'cash')");
        ASSERT_EQ(shell.close(), 0);
    }
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        each.break_disk(install);
        const std::string message = failed_start(install).message;
        const std::regex expected(
            std::string(R"(PostgreSQL failed to start \(pg_ctl exit: exit code: 1\)\. Check that port 8893 is free\.\n)"
                        R"(FATAL:  could not [a-z ]+ lock file "postmaster\.pid": )") +
            each.cause + R"(\npg_ctl: could not start server)");
        EXPECT_TRUE(std::regex_match(message, expected)) << message;
        each.mend_disk(install);
        expect_ready_start(install, "Kasa\n");
    }
}

// As after a start as another user: pg_ctl would fail on its log file, and the server can
// start without it.
TEST(StartCauses, APostgresLogThatCannotBeWrittenStopsNothingAndIsSaidOnce) {
    OfflineInstall install;
    {
        auto shell = install.start();
        ASSERT_TRUE(shell.wait_for_outcome()) << shell.output();
        ASSERT_EQ(shell.close(), 0);
    }
    const fs::path log = install.log("postgres.log");
    const std::string earlier_log = peers::file_content(log);
    fs::permissions(log, fs::perms::owner_read);
    {
        const peers::UnwritableFolder logs(log.parent_path());
        auto shell = install.start();
        auto outcome = shell.wait_for_outcome();
        ASSERT_TRUE(outcome) << shell.output();
        EXPECT_EQ(outcome->first, "backend-ready") << shell.output();
        EXPECT_EQ(health_status(), 200);
        const std::string said = "[zelv] The PostgreSQL server's log is not kept: cannot open " + log.string() +
                                 " for appending: Permission denied (os error 13)\n";
        const std::string output = shell.output();
        const auto at = output.find(said);
        EXPECT_NE(at, std::string::npos) << output;
        EXPECT_EQ(output.find(said, at + 1), std::string::npos) << output;
        EXPECT_EQ(shell.close(), 0);
    }
    fs::permissions(log, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(peers::file_content(log), earlier_log);
}

}  // namespace
}  // namespace zelv::offline_test
