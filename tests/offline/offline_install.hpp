#pragma once
// An installation of the offline shell in a temporary directory: the headless shell
// and zelv-api in bin/, the resource directory beside it with links to Debian's
// PostgreSQL programs, and the user's data folder. Tests replace pieces of it to make
// a step fail. Whatever PostgreSQL server it started is stopped when it goes.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/peers/child_process.hpp"
#include "tests/peers/small_file_system.hpp"
#include "tests/peers/temp_dir.hpp"

namespace zelv::offline_test {

using namespace std::chrono_literals;

inline constexpr std::chrono::seconds start_limit{120};

// One run of the shell, its standard output and error in one file.
class ShellRun {
public:
    ShellRun(peers::ChildProcess process, std::filesystem::path output)
        : m_process(std::move(process)), m_output(std::move(output)) {}

    pid_t pid() const { return m_process.pid(); }
    std::string output() const;
    // The payloads of "event NAME …" lines so far, in order.
    std::vector<nlohmann::json> events(std::string_view name) const;
    // The first "backend-ready" or "startup-error", as {name, payload}.
    std::optional<std::pair<std::string, nlohmann::json>> wait_for_outcome(std::chrono::seconds limit = start_limit);
    // Ends the shell with SIGTERM, which it takes as a close of the program, as a
    // closed window ends it; its exit code.
    std::optional<int> close();
    // SIGKILL, and reaped.
    void kill();
    void signal(int number) const;
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit) { return m_process.wait_for_exit(limit); }
    std::optional<fw::ExitStatus> wait_for_end(std::chrono::milliseconds limit) { return m_process.wait_for_end(limit); }

private:
    peers::ChildProcess m_process;
    std::filesystem::path m_output;
};

enum class ShellWindow { No, Yes };

class OfflineInstall {
public:
    OfflineInstall();
    // With the user's data folder on a small file system of `app_data_bytes`, unmounted
    // once the server is stopped.
    explicit OfflineInstall(std::uintmax_t app_data_bytes);
    ~OfflineInstall();

    const std::filesystem::path& root() const { return m_dir.path(); }
    std::filesystem::path programs_dir() const { return resource_dir() / "pgsql" / "linux" / "bin"; }
    std::filesystem::path resource_dir() const { return root() / "share" / "zorvanta-online"; }
    std::filesystem::path bin_dir() const { return root() / "bin"; }
    std::filesystem::path app_data_dir() const;
    std::filesystem::path data_dir() const { return app_data_dir() / "pgdata"; }
    std::filesystem::path log(std::string_view name) const { return app_data_dir() / "logs" / name; }
    // The framework's log file, in the state folder.
    std::filesystem::path framework_log() const;
    // The file system of the user's data folder, when it has one of its own.
    const peers::SmallFileSystem& app_data_fs() const { return *m_app_data_fs; }

    // A script in place of one of the programs (a PostgreSQL tool or zelv-api).
    void replace_program(const std::filesystem::path& path, const std::string& script) const;
    // zelv-api runs these shell lines before it becomes the real service.
    void wrap_service(const std::string& lines) const;

    // With ShellWindow::Yes, the shell has its window on the display that `env` names.
    ShellRun start(std::map<std::string, std::string> env = {}, ShellWindow window = ShellWindow::No) const;
    // Runs the system's psql against one of the cluster's databases (the installation's
    // own unless named); its output.
    std::string query(const std::string& sql, const std::string& database = "zelv") const;
    // The password of db.conf.
    std::string password() const;
    // Whether a process still works in the data directory, as a postmaster and its
    // children do, once those that are ending have had a few seconds to go: a
    // postmaster removes its lock file, which `pg_ctl stop` waits for, just before it
    // exits.
    bool server_processes_left() const;

private:
    peers::TempDir m_dir;
    std::optional<peers::SmallFileSystem> m_app_data_fs;  // After m_dir: gone before it.
    mutable int m_runs = 0;
};

// The real PostgreSQL programs.
std::filesystem::path postgresql_program(std::string_view name);

// GET /health on 127.0.0.1:8894: the HTTP status, 0 when nothing answered.
long health_status();

bool port_accepts(std::uint16_t port);

// Someone else's program listening on 127.0.0.1:port; none when it did not come up.
std::optional<peers::ChildProcess> foreign_listener(std::uint16_t port);

}  // namespace zelv::offline_test
