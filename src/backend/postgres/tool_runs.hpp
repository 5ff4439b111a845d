#pragma once
// Runs of the PostgreSQL tools and how their output is framed in postgres.log.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"
#include "framework/os/child_process.hpp"
#include "src/backend/postgres/db_config.hpp"

namespace zelv {

using LogPath = std::optional<std::filesystem::path>;
// What a tool that failed said of it (its error line); none when it succeeded.
using ToolComplaint = std::optional<std::string>;

// The text appended once to postgresql.conf: quieter logging, desktop-sized
// checkpoints and WAL, no JIT, TCP keepalives.
extern const std::string_view postgres_tuning_block;

std::filesystem::path pg_tool_path(const std::filesystem::path& programs_dir, std::string_view tool);

// "exit code: N" for a tool that exited (hexadecimal with "0x" when the top bit is
// set), "signal: N" with the signal's number for one that a signal ended.
std::string exit_status_text(const fw::ExitStatus& status);

// initdb into `data_dir` with the password from `password_file`, which is removed on
// every path. Its output is framed into the log (or the null device). A failure names
// initdb's first error line after its summary.
fw::Status run_initdb(const std::filesystem::path& programs_dir, const std::filesystem::path& data_dir,
                      std::string_view user, const std::filesystem::path& password_file, const LogPath& log);

// Whether postgresql.conf holds the tuning block: a line that is the block's own title.
// Whatever the user has made of the settings below it, the block counts as there. The
// file is read as bytes, so comments in any encoding are fine.
bool has_postgres_tuning(const std::filesystem::path& data_dir);
// Replaces postgresql.conf by its bytes, unchanged, followed by the tuning block, in
// one rename: a killed start leaves the whole block or none of it.
fw::Status append_postgres_tuning(const std::filesystem::path& data_dir);

// pg_ctl start, waiting up to 30 s for the server on 127.0.0.1 at `port`. The server
// makes no Unix socket: every tool connects over TCP. A failure names the server's
// FATAL line of this start and pg_ctl's own error.
fw::Status pg_ctl_start(const std::filesystem::path& programs_dir, const std::filesystem::path& data_dir,
                        const LogPath& log, std::uint16_t port);

// createdb and the schema script; their exit statuses are not errors, and their
// output is framed into the log when there is one. What they said of a failure is
// given back.
fw::Result<ToolComplaint> run_createdb(const std::filesystem::path& programs_dir, const DbConfig& config,
                                       const LogPath& log);
// The script runs in one transaction and stops at its first error, so it leaves
// either its whole schema or nothing.
fw::Result<ToolComplaint> run_init_sql(const std::filesystem::path& programs_dir, const DbConfig& config,
                                       const std::filesystem::path& script, const LogPath& log);

// pg_ctl stop -m fast, waited for; every failure is ignored.
void run_pg_ctl_stop(const std::filesystem::path& pg_ctl, const std::filesystem::path& data_dir);

}  // namespace zelv
