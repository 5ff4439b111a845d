/*
 * Breaks a fresh offline install in one way, starts the shell, and checks how the start fails.
 * Most cases go through expect_failed_start. It waits for the "startup-error" outcome, matches its
 * stage and message, and checks that the same text was printed. It also checks that nothing
 * listens on ports 8893 and 8894 and that the temporary password file is gone. Other tests check
 * how postgres.log frames initdb's output, a taken server port, and settings files that exist but
 * cannot be read: these must fail the start without being rewritten.
 */
#include <regex>

#include <gtest/gtest.h>

#include "tests/offline/offline_install.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/wait_until.hpp"

namespace zelv::offline_test {
namespace {

namespace fs = std::filesystem;

// break_install changes the install before its first start, and stage is the value expected in the
// outcome's "stage" field.
struct FailureCase {
    const char* name;
    void (*break_install)(const OfflineInstall&);
    const char* stage;
    std::string message;  // A regular expression for the whole text.
};

void expect_failed_start(const OfflineInstall& install, const char* stage, const std::string& message) {
    auto shell = install.start();
    auto outcome = shell.wait_for_outcome();
    ASSERT_TRUE(outcome) << shell.output();
    ASSERT_EQ(outcome->first, "startup-error") << shell.output();
    EXPECT_EQ(outcome->second["status"], "error");
    EXPECT_EQ(outcome->second["stage"], stage);
    const std::string text = outcome->second["message"];
    // regex_match must cover the whole message, so any extra line in it fails the case.
    EXPECT_TRUE(std::regex_match(text, std::regex(message))) << text;
    // Only the "postgresql" stage gets the PostgreSQL prefix, and every other stage is expected
    // with the sidecar prefix. The text must be printed whole and end with a newline.
    const std::string prefix = std::string(stage) == "postgresql" ? "[zelv] PostgreSQL start failed: " : "[zelv] API sidecar failed: ";
    EXPECT_NE(shell.output().find(prefix + text + "\n"), std::string::npos) << shell.output();
    EXPECT_TRUE(shell.events("backend-ready").empty());
    // The temporary password file under bootstrap must not outlive a failed start.
    EXPECT_FALSE(fs::exists(install.app_data_dir() / "bootstrap" / "pgpwfile.tmp"));
    // A failed start still leaves a shell that closes with status 0.
    EXPECT_EQ(shell.close(), 0);
    EXPECT_FALSE(port_accepts(8893));
    EXPECT_FALSE(port_accepts(8894));
}

TEST(OfflineFailures, EachFailingStepEndsTheStartWithItsText) {
    const FailureCase cases[] = {
        {"initdb fails with a message",
         [](const OfflineInstall& install) {
             // Stdout's "working" must not reach the message. The summary is the last stderr line
             // without its "\r", followed by the earlier stderr line.
             install.replace_program(install.programs_dir() / "initdb",
                                     "#!/bin/sh\necho working\necho 'initdb: error: first' >&2\n"
                                     "printf 'initdb: error: the disk is full\\r\\n' >&2\nexit 1\n");
         },
         "postgresql",
         R"(initdb exited with status exit code: 1\. postgres\.log has details\.\nSummary: initdb: error: the disk is full\n)"
         R"(initdb: error: first)"},
        {"initdb fails in its bootstrap, and its last line is its summary",
         [](const OfflineInstall& install) {
             // Here the last stderr line, about removing the data directory, becomes the summary.
             // The FATAL line follows without the time stamp and process number before it, and the
             // "child process" line is left out.
             install.replace_program(install.programs_dir() / "initdb",
                                     "#!/bin/sh\necho 'running bootstrap script ... '\n"
                                     "echo '2026-12-17 08:00:00.000 UTC [42] FATAL:  could not write to file "
                                     "\"pg_wal/xlogtemp.42\": No space left on device' >&2\n"
                                     "echo 'child process exited with exit code 1' >&2\n"
                                     "echo 'initdb: removing data directory \"/data/pgdata.initdb\"' >&2\nexit 1\n");
         },
         "postgresql",
         R"(initdb exited with status exit code: 1\. postgres\.log has details\.\n)"
         R"(Summary: initdb: removing data directory "/data/pgdata\.initdb"\n)"
         R"(FATAL:  could not write to file "pg_wal/xlogtemp\.42": No space left on device)"},
        {"initdb fails silently",
         [](const OfflineInstall& install) { install.replace_program(install.programs_dir() / "initdb", "#!/bin/sh\nexit 3\n"); },
         "postgresql", R"(initdb exited with status exit code: 3\. postgres\.log has details\.\nSummary: \(no output\))"},
        {"initdb is killed",
         [](const OfflineInstall& install) { install.replace_program(install.programs_dir() / "initdb", "#!/bin/sh\nkill -9 $$\n"); },
         "postgresql", R"(initdb exited with status signal: 9\. postgres\.log has details\.\nSummary: \(no output\))"},
        {"initdb is missing",
         [](const OfflineInstall& install) { fs::remove(install.programs_dir() / "initdb"); },
         "postgresql", "initdb failed to launch: .+"},
        {"no programs directory",
         [](const OfflineInstall& install) { fs::remove_all(install.resource_dir() / "pgsql"); },
         "postgresql", "portable PostgreSQL not found at .*/share/zorvanta-online/pgsql/linux/bin: .+"},
        {"no schema script",
         [](const OfflineInstall& install) { fs::remove(install.resource_dir() / "assets" / "init-db.sql"); },
         "postgresql", "bundled init-db\\.sql not found at .*/share/zorvanta-online/assets/init-db\\.sql or "
                       ".*/share/zorvanta-online/init-db\\.sql"},
        {"no zelv-api beside the shell",
         [](const OfflineInstall& install) { fs::remove(install.bin_dir() / "zelv-api"); },
         "sidecar", "API sidecar program not found at .*/bin/zelv-api: .+"},
    };
    // Each case builds its own install, so one case's break does not carry into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OfflineInstall install;
        c.break_install(install);
        expect_failed_start(install, c.stage, c.message);
    }
}

TEST(OfflineFailures, InitdbOutputIsFramedInPostgresLog) {
    OfflineInstall install;
    install.replace_program(install.programs_dir() / "initdb",
                            "#!/bin/sh\nprintf 'no final line feed'\necho 'initdb: error: bad' >&2\nexit 1\n");
    auto shell = install.start();
    ASSERT_TRUE(shell.wait_for_outcome()) << shell.output();
    // Each stream is written under its own header. The line feed missing after stdout is added,
    // and the log ends with a blank line.
    EXPECT_EQ(peers::file_content(install.log("postgres.log")),
              "=== initdb stdout ===\nno final line feed\n=== initdb stderr ===\ninitdb: error: bad\n\n");
    // Nothing of the failed cluster is left where a later start would take it for one.
    EXPECT_FALSE(fs::exists(install.data_dir() / "PG_VERSION"));
    EXPECT_EQ(shell.close(), 0);
}

TEST(OfflineFailures, ATakenServerPortIsNamedInTheText) {
    OfflineInstall install;
    // A listener already on 8893 makes the server's start fail. The message gives the hint about
    // the port first, then the server's FATAL line and pg_ctl's line.
    auto other = foreign_listener(8893);
    ASSERT_TRUE(other);
    auto shell = install.start();
    auto outcome = shell.wait_for_outcome();
    ASSERT_TRUE(outcome && outcome->first == "startup-error") << shell.output();
    EXPECT_EQ(outcome->second["stage"], "postgresql");
    // The hint, then what the server and pg_ctl said of it.
    EXPECT_EQ(outcome->second["message"],
              "PostgreSQL failed to start (pg_ctl exit: exit code: 1). Check that port 8893 is free.\n"
              "FATAL:  could not create any TCP/IP sockets\npg_ctl: could not start server");
    EXPECT_EQ(shell.close(), 0);
}

TEST(OfflineFailures, UnloadableSecretsEndTheShellBeforeAnythingStarts) {
    OfflineInstall install;
    // A directory named instance.key cannot be read as a file. The shell must exit nonzero before
    // it creates api.log or the data directory.
    fs::create_directories(install.app_data_dir() / "instance.key" / "in the way");
    auto shell = install.start();
    const auto code = shell.wait_for_exit(60s);
    EXPECT_TRUE(code && *code != 0);
    EXPECT_NE(shell.output().find("[zelv] Failed to load instance secrets: cannot read instance.key: "), std::string::npos)
        << shell.output();
    EXPECT_FALSE(fs::exists(install.log("api.log")));
    EXPECT_FALSE(fs::exists(install.data_dir()));
}

// db.conf holds the only copy of the cluster's password and instance.key the service's
// secrets: a file that is there but cannot be read (here a loop of links; a failing disk
// gives an I/O error) fails the start with its read text, and neither file is replaced.
TEST(OfflineFailures, UnreadableSettingsFilesFailWithTheirTextsAndAreLeftAsTheyWere) {
    OfflineInstall install;
    {
        // A first clean start creates db.conf and instance.key. Their texts are kept to check that
        // no later start rewrites them.
        auto shell = install.start();
        auto outcome = shell.wait_for_outcome();
        ASSERT_TRUE(outcome && outcome->first == "backend-ready") << shell.output();
        ASSERT_EQ(shell.close(), 0);
    }
    const fs::path db_conf = install.app_data_dir() / "db.conf";
    const fs::path instance_key = install.app_data_dir() / "instance.key";
    const std::string db_conf_text = peers::file_content(db_conf);
    const std::string instance_key_text = peers::file_content(instance_key);
    // Moves the real file aside to NAME.kept and puts a link to its own name in its place, so
    // reading it fails with "Too many levels of symbolic links", os error 40.
    const auto loop_in_place_of = [](const fs::path& file) {
        // fs::path(file) makes a copy to append ".kept" to, since file is a const reference.
        fs::rename(file, fs::path(file) += ".kept");
        fs::create_symlink(file.filename(), file);
    };
    // Undoes loop_in_place_of: the link is removed and the kept file returns under its name.
    const auto put_back = [](const fs::path& file) {
        fs::remove(file);
        fs::rename(fs::path(file) += ".kept", file);
    };

    loop_in_place_of(db_conf);
    {
        auto shell = install.start();
        auto outcome = shell.wait_for_outcome();
        ASSERT_TRUE(outcome && outcome->first == "startup-error") << shell.output();
        EXPECT_EQ(outcome->second["stage"], "postgresql");
        // The message carries the read error's own text. The link is still there afterwards, so
        // db.conf was not replaced, and instance.key was left untouched.
        EXPECT_EQ(outcome->second["message"], "failed to read db.conf: Too many levels of symbolic links (os error 40)");
        EXPECT_EQ(shell.close(), 0);
    }
    EXPECT_EQ(fs::read_symlink(db_conf), "db.conf");
    EXPECT_EQ(peers::file_content(instance_key), instance_key_text);
    put_back(db_conf);

    loop_in_place_of(instance_key);
    {
        auto shell = install.start();
        const auto code = shell.wait_for_exit(60s);
        // As with the directory in the test above, the shell ends with a nonzero code and prints
        // the read error after its prefix.
        EXPECT_TRUE(code && *code != 0);
        EXPECT_NE(shell.output().find("[zelv] Failed to load instance secrets: cannot read instance.key: Too many "
                                      "levels of symbolic links (os error 40)\n"),
                  std::string::npos)
            << shell.output();
    }
    EXPECT_EQ(fs::read_symlink(instance_key), "instance.key");
    EXPECT_EQ(peers::file_content(db_conf), db_conf_text);
    put_back(instance_key);

    // Nothing was lost: the next start reaches the database with the password of before.
    auto shell = install.start();
    auto outcome = shell.wait_for_outcome();
    ASSERT_TRUE(outcome && outcome->first == "backend-ready") << shell.output();
    EXPECT_EQ(health_status(), 200);
    // Neither file was rewritten by the failed starts or by this one.
    EXPECT_EQ(peers::file_content(db_conf), db_conf_text);
    EXPECT_EQ(peers::file_content(instance_key), instance_key_text);
    EXPECT_EQ(shell.close(), 0);
}

}  // namespace
}  // namespace zelv::offline_test
