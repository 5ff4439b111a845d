#include "tests/offline/offline_install.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "tests/peers/captured_run.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/wait_until.hpp"

namespace zelv::offline_test {

namespace fs = std::filesystem;

namespace {

// as_unprivileged leaves this program CAP_SYS_ADMIN, as an ambient capability, for the
// small file systems; cleared before any test runs, it passes to none of the programs
// under test.
[[maybe_unused]] const bool ambient_capabilities_cleared = ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0;

constexpr const char* postgresql_bin = "/usr/lib/postgresql/15/bin";
constexpr const char* identifier = "com.zorvanta.desktop.online";

fs::path built(std::string_view relative) { return fs::path(ZELV_BINARY_DIR) / relative; }

std::vector<pid_t> processes_working_in(const fs::path& folder) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        std::error_code unknown;
        if (name.find_first_not_of("0123456789") == std::string::npos &&
            fs::equivalent(entry.path() / "cwd", folder, unknown))
            found.push_back(std::stoi(name));
    }
    return found;
}

// A server whose lock file is gone is out of pg_ctl's reach: what still works in its data
// directory is killed, so that it holds the port for none of the tests after this one.
void kill_processes_working_in(const fs::path& folder) {
    for (const pid_t pid : processes_working_in(folder))
        ::kill(pid, SIGKILL);
}

}  // namespace

fs::path postgresql_program(std::string_view name) { return fs::path(postgresql_bin) / name; }

std::string ShellRun::output() const { return peers::file_content(m_output); }

std::vector<nlohmann::json> ShellRun::events(std::string_view name) const {
    std::vector<nlohmann::json> payloads;
    const std::string prefix = "event " + std::string(name) + " ";
    std::istringstream lines(output());
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0)
            payloads.push_back(nlohmann::json::parse(line.substr(prefix.size())));
    return payloads;
}

std::optional<std::pair<std::string, nlohmann::json>> ShellRun::wait_for_outcome(std::chrono::seconds limit) {
    std::optional<std::pair<std::string, nlohmann::json>> outcome;
    peers::wait_until(limit, [&] {
        for (const char* name : {"backend-ready", "startup-error"})
            if (auto seen = events(name); !seen.empty()) {
                outcome.emplace(name, seen.front());
                return true;
            }
        return false;
    });
    return outcome;
}

std::optional<int> ShellRun::close() {
    ::kill(pid(), SIGTERM);
    return m_process.wait_for_exit(60s);
}

void ShellRun::signal(int number) const { ::kill(pid(), number); }

void ShellRun::kill() {
    ::kill(pid(), SIGKILL);
    (void)m_process.wait_for_exit(10s);
}

OfflineInstall::OfflineInstall(std::uintmax_t app_data_bytes) : OfflineInstall() {
    fs::create_directories(app_data_dir());
    m_app_data_fs.emplace(app_data_dir(), app_data_bytes);
}

OfflineInstall::OfflineInstall() {
    fs::create_directories(bin_dir());
    // A copy, not a link: the shell finds zelv-api and its resources from its own path.
    fs::copy_file(built("bin/offline-shell-harness"), bin_dir() / "offline-shell");
    fs::create_symlink(built("bin/zelv-api"), bin_dir() / "zelv-api");
    fs::create_directories(programs_dir());
    for (const char* tool : {"initdb", "pg_ctl", "createdb", "psql"})
        fs::create_symlink(postgresql_program(tool), programs_dir() / tool);
    fs::create_directories(resource_dir() / "assets");
    fs::copy_file(built("share/zorvanta-online/assets/init-db.sql"), resource_dir() / "assets/init-db.sql");
}

OfflineInstall::~OfflineInstall() {
    // A server that a killed shell left running, or one that a test started.
    if (fs::exists(data_dir() / "postmaster.pid"))
        peers::run_captured({postgresql_program("pg_ctl").string(), "stop", "-D", data_dir().string(), "-m", "immediate"});
    kill_processes_working_in(data_dir());
}

fs::path OfflineInstall::app_data_dir() const { return root() / "data" / identifier; }

fs::path OfflineInstall::framework_log() const {
    return root() / "state" / identifier / "logs" / (std::string(identifier) + ".log");
}

void OfflineInstall::replace_program(const fs::path& path, const std::string& script) const {
    fs::remove(path);
    std::ofstream(path) << script;
    fs::permissions(path, fs::perms::owner_all);
}

void OfflineInstall::wrap_service(const std::string& lines) const {
    replace_program(bin_dir() / "zelv-api", "#!/bin/sh\n" + lines + "\nexec '" + built("bin/zelv-api").string() + "'\n");
}

ShellRun OfflineInstall::start(std::map<std::string, std::string> env, ShellWindow window) const {
    env.emplace("ZELV_APP_MODE", "offline");
    env.emplace("XDG_DATA_HOME", (root() / "data").string());
    env.emplace("XDG_STATE_HOME", (root() / "state").string());
    env.emplace("HOME", root().string());
    const fs::path output = root() / ("shell-" + std::to_string(++m_runs) + ".out");
    // Beside the windowless one, since the shell finds its resources from its own path.
    const fs::path program = bin_dir() / (window == ShellWindow::Yes ? "offline-window-shell" : "offline-shell");
    if (window == ShellWindow::Yes && !fs::exists(program))
        fs::copy_file(built("bin/offline-window-harness"), program);
    auto process = peers::ChildProcess::start({.argv = {program.string()},
                                               .env = std::move(env),
                                               .output_file = output.string()});
    EXPECT_TRUE(process) << process.error();
    return ShellRun(std::move(process).value(), output);
}

std::string OfflineInstall::password() const {
    std::istringstream lines(peers::file_content(app_data_dir() / "db.conf"));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("password=", 0) == 0)
            return line.substr(9);
    return {};
}

bool OfflineInstall::server_processes_left() const {
    return !peers::wait_until(10s, [this] { return processes_working_in(data_dir()).empty(); });
}

std::string OfflineInstall::query(const std::string& sql, const std::string& database) const {
    auto run = peers::run_captured({postgresql_program("psql").string(), "-h", "127.0.0.1", "-p", "8893", "-U", "zelv",
                                    "-d", database, "-tAc", sql},
                                   {{"PGPASSWORD", password()}});
    return run.out + run.err;
}

long health_status() {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, "http://127.0.0.1:8894/health");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return status;
}

bool port_accepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::optional<peers::ChildProcess> foreign_listener(std::uint16_t port) {
    auto listener = peers::ChildProcess::start(
        {.argv = {"python3", "-c",
                  "import socket,sys,time\ns=socket.socket()\ns.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
                  "s.bind(('127.0.0.1',int(sys.argv[1])))\ns.listen(8)\ntime.sleep(600)",
                  std::to_string(port)}});
    EXPECT_TRUE(listener) << listener.error();
    if (!listener || !peers::wait_until(10s, [port] { return port_accepts(port); }))
        return std::nullopt;
    return std::move(listener).value();
}

}  // namespace zelv::offline_test
