/*
 * Checks lock_file_says_ready against lock files that share a seven-line head and differ in the
 * status line after it, plus an empty file and a missing one.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "src/postgres/probe_during_start.hpp"
#include "tests/peers/temp_dir.hpp"

namespace zelv {
namespace {

// The lock file as the postmaster writes it: pid, data directory, start time, port,
// socket directory, listen address, shared memory key, status.
constexpr std::string_view head = "4242\n/tmp/pgdata\n1797396617\n8893\n\n127.0.0.1\n  8893001    131072\n";

TEST(LockFileStatus, OnlyTheReadyStatusLineCounts) {
    struct Case {
        const char* name;
        std::string content;
        bool ready;
    };
    // Only ready on the eighth line counts. Trailing spaces and a missing final line end are
    // accepted, but ready on the first line is not.
    const Case cases[] = {
        {"ready, padded as the server writes it", std::string(head) + "ready   \n", true},
        {"ready without a final line end", std::string(head) + "ready   ", true},
        {"still starting", std::string(head) + "starting\n", false},
        {"stopping", std::string(head) + "stopping\n", false},
        {"a server of before the status line", std::string(head), false},
        {"empty", "", false},
        {"ready on a line other than the status line", "ready   \n" + std::string(head), false},
    };
    peers::TempDir dir;
    const auto lock_file = dir.path() / "postmaster.pid";
    for (const auto& each : cases) {
        std::ofstream(lock_file, std::ios::trunc) << each.content;
        EXPECT_EQ(lock_file_says_ready(lock_file), each.ready) << each.name;
    }
    std::filesystem::remove(lock_file);
    // A missing lock file reads as not ready.
    EXPECT_FALSE(lock_file_says_ready(lock_file)) << "no lock file";
}

}  // namespace
}  // namespace zelv
