/*
 * Runs PostgreSQL's programs as children of the shell and turns their results into statuses and
 * texts. The standard output and error of initdb, createdb and psql are collected and appended to
 * postgres.log under headed sections. A failure is reported with the first error line that
 * failure_lines finds, after the shell's own sentence. pg_ctl start sends the server's output
 * through a ServerStartOutput, so a failed start can quote the server's FATAL line.
 * postgresql.conf gets the tuning block once, and the block is found again later by its title
 * line.
 */
#include "src/backend/postgres/tool_runs.hpp"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "framework/base/path_text.hpp"
#include "framework/base/text_lines.hpp"
#include "framework/base/unicode_text.hpp"
#include "framework/base/utf8.hpp"
#include "framework/os/file_writes.hpp"
#include "framework/os/unique_fd.hpp"
#include "src/backend/postgres/failure_lines.hpp"
#include "src/backend/postgres/server_start_output.hpp"
#include "src/platform/file_replacement.hpp"
#include "src/platform/text_file.hpp"

namespace zelv {

// Starts with a newline so that its title begins a line of its own even when postgresql.conf does
// not end in one.
const std::string_view postgres_tuning_block =
    "\n"
    "# Zorvanta Online desktop tuning, appended on the first launch of the local database.\n"
    "\n"
    "# Routine checkpoint messages (\"checkpoint starting: time\") alarm users who read\n"
    "# postgres.log: keep the server's log to warnings and errors.\n"
    "log_checkpoints                   = off\n"
    "log_min_messages                  = warning\n"
    "log_min_error_statement           = error\n"
    "\n"
    "# Light desktop workloads: checkpoint less often and cap the write-ahead log.\n"
    "checkpoint_timeout                = 30min\n"
    "checkpoint_completion_target      = 0.9\n"
    "max_wal_size                      = 256MB\n"
    "min_wal_size                      = 80MB\n"
    "\n"
    "# No JIT compilation: at desktop data volumes its cost falls on the first complex\n"
    "# query and makes the very first insert slow.\n"
    "jit                               = off\n"
    "\n"
    "# TCP keepalives, so that idle connections are not dropped silently.\n"
    "tcp_keepalives_idle               = 60\n"
    "tcp_keepalives_interval           = 10\n"
    "tcp_keepalives_count              = 5\n"
    "\n"
    "# No connection-level logging (no \"connection received\" lines).\n"
    "log_connections                   = off\n"
    "log_disconnections                = off\n";

namespace {

constexpr std::string_view null_device = "/dev/null";
constexpr std::string_view loopback_host = "127.0.0.1";
constexpr std::string_view password_variable = "PGPASSWORD";
constexpr std::string_view config_file_name = "postgresql.conf";

constexpr std::string_view exit_code_decimal = "exit code: {}";
constexpr std::string_view exit_code_hex = "exit code: 0x{:x}";
constexpr std::string_view killed_by_signal = "signal: {}";
constexpr std::string_view initdb_failed_to_launch = "initdb failed to launch: {}";
constexpr std::string_view initdb_wait_failed = "initdb wait failed: {}";
// Filled with exit_status_text's text and initdb's last error line; a different first error line
// follows on a line of its own.
constexpr std::string_view initdb_exited = "initdb exited with status {}. postgres.log has details.\nSummary: {}";
constexpr std::string_view no_output = "(no output)";
constexpr std::string_view cannot_write_tuning = "cannot write postgresql.conf tuning: {}";
constexpr std::string_view pg_ctl_failed_to_launch = "pg_ctl start failed to launch: {}";
constexpr std::string_view pg_ctl_failed = "PostgreSQL failed to start (pg_ctl exit: {}). Check that port {} is free.";
constexpr std::string_view createdb_failed_to_launch = "createdb failed to launch: {}";
constexpr std::string_view psql_failed_to_launch = "psql (init sql) failed to launch: {}";
constexpr std::string_view tool_ended = "{} ended with {}";

constexpr std::string_view initdb_frame_out = "=== initdb stdout ===\n";
constexpr std::string_view initdb_frame_err = "\n=== initdb stderr ===\n";
constexpr std::string_view createdb_frame_out = "=== createdb stdout ===\n";
constexpr std::string_view createdb_frame_err = "=== createdb stderr ===\n";
constexpr std::string_view schema_frame_out = "=== ensure_schema stdout ===\n";
constexpr std::string_view schema_frame_err = "=== ensure_schema stderr ===\n";

// The two headers that frame one run's standard output and error in the log.
struct Frame {
    std::string_view out_header;
    std::string_view err_header;
};
constexpr Frame initdb_frame{initdb_frame_out, initdb_frame_err};
constexpr Frame createdb_frame{createdb_frame_out, createdb_frame_err};
constexpr Frame schema_frame{schema_frame_out, schema_frame_err};

// Each piece is its own append, whole or not at all, and a failed one is skipped: the
// log never stops a run.
void append_frame(const std::filesystem::path& file, const Frame& frame, const fw::CollectedRun& run) {
    // The log is opened anew for each run, so a log that could not be opened for one run does not
    // keep a later one from writing.
    const fw::UniqueFd log = fw::open_for_append(file);
    if (!log)
        return;
    for (std::string_view piece : {frame.out_header, std::string_view(run.out), frame.err_header,
                                   std::string_view(run.err), std::string_view("\n")})
        (void)fw::append_whole(log.get(), piece);
}

std::string last_line(const std::string& bytes) {
    const std::string text = fw::utf8_decode_lossy(bytes);
    const auto lines = fw::text_lines(text);
    // An output without lines gives "(no output)", so the summary is not left out of the failure
    // text.
    return lines.empty() ? std::string(no_output) : std::string(lines.back());
}

std::string path_argument(const std::filesystem::path& path) { return path.string(); }

fw::ChildSpec tool(const std::filesystem::path& programs_dir, std::string_view name, std::vector<std::string> args) {
    fw::ChildSpec spec;
    spec.program = path_argument(pg_tool_path(programs_dir, name));
    spec.args = std::move(args);
    // A tool whose shell has died has no one to report to; its result is judged
    // again by the next start.
    spec.dies_with_parent = fw::DiesWithParent::Yes;
    return spec;
}

fw::ChildSpec client_tool(const std::filesystem::path& programs_dir, std::string_view name, const DbConfig& config,
                          std::vector<std::string> args) {
    // Connection options come before the tool's own arguments, and the password goes in
    // PGPASSWORD, so it is not on the command line.
    std::vector<std::string> all{"-U", config.user, "-h", std::string(loopback_host), "-p", std::to_string(config.port)};
    all.insert(all.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    fw::ChildSpec spec = tool(programs_dir, name, std::move(all));
    spec.environment.emplace_back(password_variable, config.password);
    spec.out = fw::PipeToParent{};
    spec.err = fw::PipeToParent{};
    return spec;
}

// A start that fails and a wait that fails both come back as the run's error.
fw::Result<fw::CollectedRun> run_collected(const fw::ChildSpec& spec) {
    auto child = FW_TRY(fw::start_child(spec));
    return child.collect();
}

// createdb and psql count as done whatever their exit status: their complaints are in
// the log, and the start goes on. The complaint is given back for the start to name
// when the database turns out not to be there.
fw::Result<ToolComplaint> run_client_tool(const fw::ChildSpec& spec, std::string_view name,
                                          fmt::format_string<std::string_view> launch_failure, const Frame& frame,
                                          const LogPath& log) {
    // Only a failed launch or wait stops the start; a nonzero exit becomes a complaint. Example:
    // createdb exiting 1 with no error line gives "createdb ended with exit code: 1".
    auto run = run_collected(spec);
    if (!run)
        return fw::fail(fmt::format(launch_failure, std::string_view(run.error())));
    if (log)
        append_frame(*log, frame, *run);
    if (run->status.success())
        return ToolComplaint();
    if (auto line = tool_error_line(run->err))
        return ToolComplaint(std::move(line));
    return ToolComplaint(fmt::format(tool_ended, name, exit_status_text(run->status)));
}

// The first line of pg_ctl's own error output: the redirection to its log that failed,
// a server that did not come up in time, a folder that is no cluster.
std::optional<std::string> first_line(const std::string& bytes) {
    // Blank and whitespace-only lines are passed over; the line returned is trimmed.
    const std::string text = fw::utf8_decode_lossy(bytes);
    for (std::string_view line : fw::text_lines(text))
        if (!fw::trim_white_space(line).empty())
            return std::string(fw::trim_white_space(line));
    return std::nullopt;
}

// The block's own title, its first line after the empty one: a fixed text that no one
// writes by chance. The settings below it are the user's to change or comment out, so
// the block is recognised by this line alone.
std::string_view tuning_title() {
    // substr(1) skips the block's leading newline.
    const std::string_view block = postgres_tuning_block.substr(1);
    return block.substr(0, block.find('\n'));
}

// Blanks around it, a carriage return of an editor's included, do not count.
bool is_tuning_title(std::string_view line) { return fw::trim_white_space(line) == tuning_title(); }

}  // namespace

// Tools are found by their bare name directly in the programs folder.
std::filesystem::path pg_tool_path(const std::filesystem::path& programs_dir, std::string_view tool) {
    return programs_dir / tool;
}

std::string exit_status_text(const fw::ExitStatus& status) {
    // A killed child shows its signal, as "signal: 9". An exit code is read as 32 bits: one with
    // the top bit set is shown in hex, so -1 gives "exit code: 0xffffffff"; others are shown in
    // decimal, as "exit code: 1".
    if (status.way == fw::ExitStatus::Way::Killed)
        return fmt::format(killed_by_signal, status.number);
    const auto code = static_cast<std::uint32_t>(status.number);
    if (code & 0x8000'0000u)
        return fmt::format(exit_code_hex, code);
    return fmt::format(exit_code_decimal, code);
}

fw::Status run_initdb(const std::filesystem::path& programs_dir, const std::filesystem::path& data_dir,
                      std::string_view user, const std::filesystem::path& password_file, const LogPath& log) {
    // SCRAM authentication, UTF-8 and the C locale are fixed here, and the password comes by file,
    // so it is not on the command line.
    fw::ChildSpec spec = tool(programs_dir, "initdb",
                              {"-D", path_argument(data_dir), "-U", std::string(user), "--pwfile",
                               path_argument(password_file), "--auth", "scram-sha-256", "--encoding", "UTF8",
                               "--locale", "C"});
    spec.out = fw::PipeToParent{};
    spec.err = fw::PipeToParent{};
    // The password file is removed on every path once initdb has been tried: after a failed
    // launch, after a failed wait, and after the run whatever its result.
    auto remove_password_file = [&] {
        std::error_code ignored;
        std::filesystem::remove(password_file, ignored);
    };
    auto child = fw::start_child(spec);
    if (!child) {
        remove_password_file();
        return fw::fail(fmt::format(initdb_failed_to_launch, child.error()));
    }
    auto run = child->collect();
    if (!run) {
        remove_password_file();
        return fw::fail(fmt::format(initdb_wait_failed, run.error()));
    }
    // Without a log, the frame goes to the null device.
    append_frame(log ? *log : std::filesystem::path(null_device), initdb_frame, *run);
    remove_password_file();
    if (!run->status.success()) {
        // The summary is initdb's last line, which after a failure only says that it
        // removed the data directory; the cause is its first error line.
        const std::string summary = last_line(run->err);
        // A first error line equal to the summary is dropped so the text does not say it twice; a
        // run whose only error line is its last gives just the initdb_exited sentence.
        auto cause = tool_error_line(run->err);
        if (cause == summary)
            cause.reset();
        return fw::fail(with_causes(fmt::format(initdb_exited, exit_status_text(run->status), summary), {cause}));
    }
    return fw::ok();
}

bool has_postgres_tuning(const std::filesystem::path& data_dir) {
    // Bytes, not text: PostgreSQL takes a comment in any encoding, and so does this.
    auto bytes = platform::read_file_bytes(data_dir / config_file_name);
    // An unreadable or absent postgresql.conf counts as having no block; append_postgres_tuning
    // then reports the read failure.
    if (!bytes)
        return false;
    // Any line that equals the title after trimming counts, wherever it stands in the file.
    return std::ranges::any_of(fw::text_lines(*bytes), is_tuning_title);
}

fw::Status append_postgres_tuning(const std::filesystem::path& data_dir) {
    const auto path = data_dir / config_file_name;
    // The whole file is read and written back with the block at its end; a failed read writes
    // nothing.
    auto bytes = platform::read_file_bytes(path);
    if (!bytes)
        return fw::fail(fmt::format(cannot_write_tuning, bytes.error()));
    if (auto written = platform::write_owner_only_file(path, *bytes + std::string(postgres_tuning_block)); !written)
        return fw::fail(fmt::format(cannot_write_tuning, written.error()));
    return fw::ok();
}

fw::Status pg_ctl_start(const std::filesystem::path& programs_dir, const std::filesystem::path& data_dir,
                        const LogPath& log, std::uint16_t port) {
    // Debian's server would put its socket in /var/run/postgresql, which only the
    // postgres user may write; an empty list makes none.
    const std::string server_options = fmt::format("-p {} -h {} -c unix_socket_directories=", port, loopback_host);
    // Made before pg_ctl starts, so the log size it notes is from before the server's first line.
    ServerStartOutput server_output(log);
    std::vector<std::string> args{"start", "-D", path_argument(data_dir), "-o", server_options};
    std::ranges::move(server_output.pg_ctl_arguments(), std::back_inserter(args));
    // -w makes pg_ctl wait for the server to accept connections, for at most 30 seconds (-t 30),
    // so success here means the server is up.
    args.insert(args.end(), {"-w", "-t", "30"});
    fw::ChildSpec spec = tool(programs_dir, "pg_ctl", std::move(args));
    spec.out = server_output.pg_ctl_stdout();
    // pg_ctl's own error output is collected apart from the server's, for first_line.
    spec.err = fw::PipeToParent{};
    auto child = fw::start_child(spec);
    if (!child)
        return fw::fail(fmt::format(pg_ctl_failed_to_launch, child.error()));
    auto run = child->collect();
    if (!run)
        return fw::fail(fmt::format(pg_ctl_failed_to_launch, run.error()));
    if (!run->status.success())
        return fw::fail(with_causes(fmt::format(pg_ctl_failed, exit_status_text(run->status), port),
                                    {server_failure_line(server_output.take_written()), first_line(run->err)}));
    return fw::ok();
}

fw::Result<ToolComplaint> run_createdb(const std::filesystem::path& programs_dir, const DbConfig& config,
                                       const LogPath& log) {
    // The database name is createdb's only argument of its own, after the connection options.
    return run_client_tool(client_tool(programs_dir, "createdb", config, {config.name}), "createdb",
                           createdb_failed_to_launch, createdb_frame, log);
}

fw::Result<ToolComplaint> run_init_sql(const std::filesystem::path& programs_dir, const DbConfig& config,
                                       const std::filesystem::path& script, const LogPath& log) {
    // --single-transaction runs the script as one transaction, and ON_ERROR_STOP=1 makes psql stop
    // at the first error with a nonzero exit. So a failing script leaves none of its changes and
    // gives a complaint.
    return run_client_tool(client_tool(programs_dir, "psql", config,
                                       {"-d", config.name, "-f", path_argument(script), "--single-transaction",
                                        "--set", "ON_ERROR_STOP=1"}),
                           "psql", psql_failed_to_launch, schema_frame, log);
}

void run_pg_ctl_stop(const std::filesystem::path& pg_ctl, const std::filesystem::path& data_dir) {
    fw::ChildSpec spec;
    spec.program = path_argument(pg_ctl);
    // -m fast ends client sessions instead of waiting for them.
    spec.args = {"stop", "-D", path_argument(data_dir), "-m", "fast"};
    // A stop that cannot be launched is let pass; only a launched one is waited for, and its
    // result is ignored.
    if (auto child = fw::start_child(spec))
        (void)child->wait();
}

}  // namespace zelv
