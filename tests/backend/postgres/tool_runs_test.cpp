#include "src/backend/postgres/tool_runs.hpp"

#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"

namespace zelv {
namespace {

struct StatusCase {
    fw::ExitStatus status;
    const char* text;
};

// A tool that a signal ended says so: "exit code: 9" would read as an exit of its own.
TEST(ExitStatusText, NamesAnExitCodeOrASignal) {
    const StatusCase cases[] = {
        {fw::ExitStatus::exited(0), "exit code: 0"},
        {fw::ExitStatus::exited(1), "exit code: 1"},
        {fw::ExitStatus::exited(255), "exit code: 255"},
        {fw::ExitStatus::exited(-1073741819), "exit code: 0xc0000005"},
        {fw::ExitStatus::killed(SIGKILL), "signal: 9"},
        {fw::ExitStatus::killed(SIGSEGV), "signal: 11"},
        {fw::ExitStatus::killed(SIGTERM), "signal: 15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(exit_status_text(c.status), c.text);
    }
}

// The block's title line, as the block spells it.
std::string tuning_title() {
    const std::string block(postgres_tuning_block);
    return block.substr(1, block.find('\n', 1) - 1);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

struct ConfCase {
    const char* name;
    std::string content;
    bool has_tuning;
};

// postgresql.conf is the administrator's file as much as ours: bytes in any encoding, the
// tuning block's settings changed or commented out. The block is recognised by its own
// title, and an appended one keeps every earlier byte.
TEST(PostgresTuning, IsRecognisedByItsTitleAndAppendedToTheFileAsBytes) {
    const std::string initdb_made = "# PostgreSQL configuration file\nmax_connections = 100\n";
    const std::string tuned = initdb_made + std::string(postgres_tuning_block);
    const std::string turkish_comment = "# Y\xFDnetici notu: yedekleme gece yap\xFDl\xFDr\n";  // ISO-8859-9.
    const ConfCase cases[] = {
        {"as initdb made it", initdb_made, false},
        {"with a comment in ISO-8859-9", initdb_made + turkish_comment, false},
        {"tuned", tuned, true},
        {"tuned, then a comment in ISO-8859-9", tuned + turkish_comment, true},
        {"tuned, its marker setting commented out and jit changed",
         replaced(replaced(tuned, "\nlog_checkpoints ", "\n#log_checkpoints "), "= off\n\n# TCP", "= on\n\n# TCP"),
         true},
        {"tuned, every setting of the block removed", initdb_made + "\n" + tuning_title() + "\n", true},
        {"tuned, the title with blanks and a carriage return", initdb_made + "  " + tuning_title() + " \r\n", true},
        {"only its settings, set by the user", initdb_made + "log_checkpoints = off\njit = off\n", false},
        {"the title within a longer comment", initdb_made + "# see: " + tuning_title().substr(2) + "\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peers::TempDir data_dir;
        const auto conf = data_dir / "postgresql.conf";
        peers::write_file_text(conf, c.content);
        EXPECT_EQ(has_postgres_tuning(data_dir.path()), c.has_tuning);
        if (c.has_tuning)
            continue;
        ASSERT_TRUE(append_postgres_tuning(data_dir.path()));
        EXPECT_EQ(peers::file_content(conf), c.content + std::string(postgres_tuning_block));
        EXPECT_TRUE(has_postgres_tuning(data_dir.path()));
    }
}

TEST(PostgresTuning, AFileThatCannotBeReadIsNamedInTheText) {
    peers::TempDir data_dir;
    EXPECT_FALSE(has_postgres_tuning(data_dir.path()));
    auto appended = append_postgres_tuning(data_dir.path());
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error(), "cannot write postgresql.conf tuning: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zelv
