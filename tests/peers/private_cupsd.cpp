/*
 * Runs a cupsd of the test's own in the foreground as a child process. It is configured entirely
 * by files written into the scratch directory and listens only on a Unix socket there. The
 * constructor creates the directory tree, writes cupsd.conf and cups-files.conf and starts cupsd.
 * It sets CUPS_SERVER only after polling until the socket accepts a connection. The destructor
 * unsets that variable and stops the child. Queue changes run lpadmin or cupsreject against the
 * socket with -h and throw when the tool exits non-zero.
 */
#include "tests/peers/private_cupsd.hpp"

#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "tests/peers/captured_run.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/wait_until.hpp"

namespace zelv::peers {
namespace {

namespace fs = std::filesystem;

// A connect that succeeds means cupsd is listening. The path is cut to fit sun_path with one byte
// to spare, and the zeroed address already holds the terminating zero.
bool accepts_connections(const std::string& socket_path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Runs the tool with its output captured and turns a non-zero exit into an exception that carries
// its standard error.
void run_checked(const std::vector<std::string>& argv) {
    const auto run = run_captured(argv);
    if (run.exit_code != 0)
        throw std::runtime_error(argv.front() + " failed: " + run.err);
}

}  // namespace

PrivateCupsd::PrivateCupsd(const fs::path& dir) : m_dir(dir), m_socket((dir / "cups.sock").string()) {
    const fs::path root = dir / "serverroot";
    for (const char* sub : {"serverroot", "spool", "cache", "state", "log", "tmp"})
        fs::create_directories(dir / sub);
    // Filters and backends run as the unprivileged User lp: they must reach the
    // directories, and the shared temporary one must be writable to them.
    chmod(dir.c_str(), 0755);
    // 01777: writable by everyone, with the sticky bit, as /tmp is.
    chmod((dir / "tmp").c_str(), 01777);

    // Each Location and Policy allows all and no authentication is asked, so lpadmin and
    // cupsreject can change queues without credentials.
    write_file_text(root / "cupsd.conf",
               "Listen " + m_socket + "\n"
               "LogLevel warn\n"
               "Browsing Off\n"
               "WebInterface No\n"
               "DefaultAuthType None\n"
               "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
               "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n");
    const std::string d = dir.string();
    // cupsd writes only inside the scratch directory, while its programs and data come from the
    // installed /usr/lib/cups and /usr/share/cups.
    write_file_text(root / "cups-files.conf",
               "ServerRoot " + root.string() + "\n"
               "RequestRoot " + d + "/spool\n"
               "TempDir " + d + "/tmp\n"
               "CacheDir " + d + "/cache\n"
               "StateDir " + d + "/state\n"
               "ErrorLog " + d + "/log/error_log\n"
               "AccessLog " + d + "/log/access_log\n"
               "PageLog " + d + "/log/page_log\n"
               "Printcap " + d + "/printcap\n"
               "ServerBin /usr/lib/cups\n"
               "DataDir /usr/share/cups\n"
               // cupsd refuses "User root"; filters and backends run as lp.
               "User lp\n"
               "Group lp\n"
               "SystemGroup root\n");

    // -f keeps cupsd in the foreground as the child; -c and -s name the two files written above.
    auto cupsd = ChildProcess::start(
        {.argv = {"/usr/sbin/cupsd", "-f", "-c", (root / "cupsd.conf").string(), "-s", (root / "cups-files.conf").string()}});
    if (!cupsd)
        throw std::runtime_error(cupsd.error());
    m_cupsd.emplace(std::move(*cupsd));
    // CUPS_SERVER is set only after the socket answers. It is set for the whole process and
    // overwrites any earlier value.
    if (!wait_until(std::chrono::seconds(30), [this] { return accepts_connections(m_socket); }))
        throw std::runtime_error("cupsd did not come up");
    setenv("CUPS_SERVER", m_socket.c_str(), 1);
}

// m_cupsd is always set here, because the constructor either emplaces it or throws.
PrivateCupsd::~PrivateCupsd() {
    unsetenv("CUPS_SERVER");
    m_cupsd->stop();
}

void PrivateCupsd::add_raw_queue(const std::string& name, std::uint16_t port, const std::string& description) const {
    // No -m: a queue without a model is raw (CUPS 2.4 still takes "-m raw" but
    // warns that raw queues are deprecated).
    std::vector<std::string> argv{"lpadmin", "-h", m_socket, "-p", name, "-E", "-v",
                                  "socket://127.0.0.1:" + std::to_string(port)};
    // An empty description adds no -D option.
    if (!description.empty())
        argv.insert(argv.end(), {"-D", description});
    run_checked(argv);
}

void PrivateCupsd::set_default(const std::string& name) const { run_checked({"lpadmin", "-h", m_socket, "-d", name}); }

void PrivateCupsd::reject_jobs(const std::string& name) const { run_checked({"cupsreject", "-h", m_socket, name}); }

}  // namespace zelv::peers
