#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "src/backend/postgres/lock_file.hpp"
#include "tests/peers/child_process.hpp"
#include "tests/peers/temp_dir.hpp"

namespace zelv {
namespace {

// The lock file as the postmaster writes it: pid, data directory, start time, port,
// socket directory, listen address, shared memory key, status.
constexpr std::string_view head = "4242\n/tmp/pgdata\n1797396617\n8893\n\n127.0.0.1\n  8893001    131072\n";

TEST(LockFile, OnlyTheReadyStatusLineCounts) {
    struct Case {
        const char* name;
        std::string content;
        bool ready;
    };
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
    EXPECT_FALSE(lock_file_says_ready(lock_file)) << "no lock file";
}

TEST(LockFile, TheProcessNumberIsTheFirstLine) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<pid_t> pid;
    };
    const Case cases[] = {
        {"a postmaster", std::string(head) + "ready   \n", 4242},
        {"a single-user backend writes it negated", "-4242\n", 4242},
        {"not a number", "42x\n", std::nullopt},
        {"beyond any process number", "-2147483648\n", std::nullopt},
        {"beyond any number", "-9223372036854775808\n", std::nullopt},
        {"zero", "0\n", std::nullopt},
        {"an empty line", "\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    peers::TempDir dir;
    const auto lock_file = dir.path() / "postmaster.pid";
    for (const auto& each : cases) {
        std::ofstream(lock_file, std::ios::trunc) << each.content;
        const auto read = read_lock_file(lock_file);
        ASSERT_EQ(read.has_value(), each.pid.has_value()) << each.name;
        if (read) {
            EXPECT_EQ(read->pid, *each.pid) << each.name;
        }
    }
}

// A postmaster works in its data directory: a process of that number elsewhere, or
// none at all, owns nothing there.
TEST(LockFile, ItsOwnerRunsOnlyWhileAProcessOfItsNumberWorksInTheDataDirectory) {
    peers::TempDir dir;
    const auto data_dir = dir.path() / "pgdata";
    std::filesystem::create_directory(data_dir);
    std::filesystem::create_directory_symlink(data_dir, dir.path() / "link");
    auto inside = peers::ChildProcess::start({.argv = {"sleep", "60"}, .working_directory = data_dir.string()});
    ASSERT_TRUE(inside) << inside.error();
    auto ended = peers::ChildProcess::start({.argv = {"true"}, .working_directory = data_dir.string()});
    ASSERT_TRUE(ended) << ended.error();
    ASSERT_EQ(ended->wait_for_exit(std::chrono::seconds(10)), 0);

    struct Case {
        const char* name;
        pid_t pid;
        std::filesystem::path data_dir;
        bool runs;
    };
    const Case cases[] = {
        {"a process working there", inside->pid(), data_dir, true},
        {"the same folder reached through a link", inside->pid(), dir.path() / "link", true},
        {"a process working elsewhere", ::getpid(), data_dir, false},
        {"a process that has ended", ended->pid(), data_dir, false},
    };
    for (const auto& each : cases) {
        std::ofstream(data_dir / lock_file_name, std::ios::trunc) << each.pid << "\n";
        EXPECT_EQ(running_lock_file(each.data_dir).has_value(), each.runs) << each.name;
    }
    std::filesystem::remove(data_dir / lock_file_name);
    EXPECT_FALSE(running_lock_file(data_dir)) << "no lock file";
}

}  // namespace
}  // namespace zelv
