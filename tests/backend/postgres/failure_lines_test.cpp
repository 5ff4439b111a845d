#include "src/backend/postgres/failure_lines.hpp"

#include <gtest/gtest.h>

namespace zelv {
namespace {

struct LineCase {
    const char* name;
    const char* output;
    std::optional<std::string> tool_line;
    std::optional<std::string> server_line;
};

TEST(FailureLines, TheFirstErrorLineOfAToolAndTheFirstFatalLineOfTheServer) {
    const LineCase cases[] = {
        {"createdb on a full disk",
         "createdb: error: database creation failed: ERROR:  could not extend file \"base/16384/1255\": No space left "
         "on device\nHINT:  Check free disk space.\n",
         "createdb: error: database creation failed: ERROR:  could not extend file \"base/16384/1255\": No space left "
         "on device\nHINT:  Check free disk space.",
         std::nullopt},
        {"the server's hint after its log-line prefix",
         "2026-12-17 08:00:00.000 UTC [7] FATAL:  lock file \"postmaster.pid\" already exists\n"
         "2026-12-17 08:00:00.000 UTC [7] HINT:  Is another postmaster (PID 6) running in data directory \"/d\"?\n",
         "FATAL:  lock file \"postmaster.pid\" already exists\nHINT:  Is another postmaster (PID 6) running in data "
         "directory \"/d\"?",
         "FATAL:  lock file \"postmaster.pid\" already exists\nHINT:  Is another postmaster (PID 6) running in data "
         "directory \"/d\"?"},
        {"psql's script, after its notices",
         "psql:/r/init-db.sql:4: NOTICE:  relation \"app_meta\" already exists, skipping\n"
         "psql:/r/init-db.sql:26: ERROR:  function no_such_function() does not exist\r\n",
         "psql:/r/init-db.sql:26: ERROR:  function no_such_function() does not exist", std::nullopt},
        {"psql passing on the server's refusal",
         "psql: error: connection to server at \"127.0.0.1\", port 8893 failed: FATAL:  database \"zelv\" does not "
         "exist\n",
         "psql: error: connection to server at \"127.0.0.1\", port 8893 failed: FATAL:  database \"zelv\" does not "
         "exist",
         "FATAL:  database \"zelv\" does not exist"},
        {"initdb after its bootstrap failed",
         "2026-12-17 08:00:00.000 UTC [42] FATAL:  could not write to file \"pg_wal/xlogtemp.42\": No space left on "
         "device\nchild process exited with exit code 1\ninitdb: removing data directory \"/d\"\n",
         "FATAL:  could not write to file \"pg_wal/xlogtemp.42\": No space left on device",
         "FATAL:  could not write to file \"pg_wal/xlogtemp.42\": No space left on device"},
        {"the server's log, its LOG and WARNING lines before",
         "2026-12-17 08:00:00.000 UTC [7] LOG:  could not bind IPv4 address \"127.0.0.1\": Address already in use\n"
         "2026-12-17 08:00:00.000 UTC [7] WARNING:  could not create listen socket for \"127.0.0.1\"\n"
         "2026-12-17 08:00:00.000 UTC [7] FATAL:  could not create any TCP/IP sockets\n"
         "2026-12-17 08:00:00.001 UTC [7] LOG:  database system is shut down\n",
         "FATAL:  could not create any TCP/IP sockets", "FATAL:  could not create any TCP/IP sockets"},
        {"a crash recovery that cannot write",
         "2026-12-17 08:00:00.000 UTC [9] PANIC:  could not write to file \"pg_wal/xlogtemp.9\": No space left on "
         "device\n",
         "PANIC:  could not write to file \"pg_wal/xlogtemp.9\": No space left on device",
         "PANIC:  could not write to file \"pg_wal/xlogtemp.9\": No space left on device"},
        {"nothing of an error", "waiting for server to start.... done\nserver started\n", std::nullopt, std::nullopt},
        {"no output", "", std::nullopt, std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(tool_error_line(each.output), each.tool_line);
        EXPECT_EQ(server_failure_line(each.output), each.server_line);
    }
}

TEST(FailureLines, CausesStandOnLinesOfTheirOwnAfterTheText) {
    EXPECT_EQ(with_causes("text", {}), "text");
    EXPECT_EQ(with_causes("text", {std::nullopt, std::string("first"), std::string(), std::string("second")}),
              "text\nfirst\nsecond");
}

}  // namespace
}  // namespace zelv
