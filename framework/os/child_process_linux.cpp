#include "framework/os/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
// Debian's C library header leaves out extern "C".
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "framework/os/file_writes.hpp"
#include "framework/os/os_error.hpp"
#include "framework/os/sized_thread.hpp"

extern char** environ;

namespace fw {

namespace {

constexpr std::string_view cannot_open_output_text = "cannot open {}: {}";
constexpr std::string_view cannot_set_up_text = "cannot set up the child process: {}";
constexpr std::string_view cannot_enter_working_dir_text = "cannot enter the working folder {}: {}";
constexpr std::string_view holds_nul_text = "{} holds a NUL character";
constexpr std::string_view no_program_text = "no program given";
constexpr std::string_view moved_away_text = "the child was moved to another owner";
constexpr std::string_view spawner_unavailable_text = "the process starter is not running: {}";

// What the child reports through the close-on-exec pipe when it cannot become the program.
enum class ChildStep : int { SetUp, WorkingDir, Exec };
struct ChildFailure {
    ChildStep step;
    int error;
};

// Everything the child needs, made before the fork: between fork and exec the child
// may only make async-signal-safe calls, and it writes no memory that its parent uses.
struct Launch {
    std::vector<char*> argv;
    std::vector<char*> envp;
    const char* working_dir = nullptr;
    int stdio[3] = {-1, -1, -1};  // Descriptors above 2 that become 0, 1 and 2; -1 keeps the parent's.
    bool dies_with_parent = false;
    pid_t parent = -1;
    int report_fd = -1;
};

[[noreturn]] void report_failure(int report_fd, ChildStep step) {
    const ChildFailure failure{step, errno};
    // A failed report still ends the child; the parent then sees no exec and no report.
    (void)!::write(report_fd, &failure, sizeof failure);
    ::_exit(127);
}

[[noreturn]] void become_program(const Launch& launch) {
    // Its own group, so that one kill reaches whatever the program starts in turn.
    if (::setpgid(0, 0) != 0)
        report_failure(launch.report_fd, ChildStep::SetUp);
    if (launch.dies_with_parent) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            report_failure(launch.report_fd, ChildStep::SetUp);
        // The parent may have ended before the request took hold.
        if (::getppid() != launch.parent)
            ::_exit(127);
    }
    // Ignored signals survive exec: the parent ignores SIGPIPE, the program must not.
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &default_action, nullptr);  // Refused for SIGKILL, SIGSTOP and the C library's own.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int target = 0; target < 3; ++target) {
        if (launch.stdio[target] >= 0 && ::dup2(launch.stdio[target], target) < 0)
            report_failure(launch.report_fd, ChildStep::SetUp);
    }
    if (launch.working_dir != nullptr && ::chdir(launch.working_dir) != 0)
        report_failure(launch.report_fd, ChildStep::WorkingDir);
    ::execvpe(launch.argv[0], launch.argv.data(), launch.envp.data());
    report_failure(launch.report_fd, ChildStep::Exec);
}

// PR_SET_PDEATHSIG fires when the thread that forked ends, not the process: so every
// child is forked by this one thread, which lives as long as the process. The same
// thread reaps the children that nobody waits for any more.
class Spawner {
public:
    static Spawner& instance() {
        // Never destroyed: the thread goes on using it while statics are torn down.
        static Spawner* spawner = new Spawner();
        return *spawner;
    }

    Result<pid_t> fork_child(const Launch& launch) {
        std::promise<Result<pid_t>> forked;
        auto outcome = forked.get_future();
        FW_TRY(post([&] {
            // vfork: the child borrows this thread's memory until its exec, where a fork
            // would first copy the page tables of the whole shell (over 10 ms with the
            // window libraries mapped). The child makes only the calls listed above and
            // never returns from `become_program`; this thread waits meanwhile.
            const pid_t pid = ::vfork();
            if (pid == 0)
                become_program(launch);
            forked.set_value(pid < 0 ? Result<pid_t>(fail(last_os_error_text())) : Result<pid_t>(pid));
        }));
        return outcome.get();
    }

    // Reaps the child once it ends.
    void adopt(pid_t pid, UniqueFd pidfd) {
        auto shared = std::make_shared<Orphan>(Orphan{pid, std::move(pidfd)});
        auto posted = post([this, shared] { m_orphans.push_back(std::move(*shared)); });
        if (!posted)
            ::waitpid(pid, nullptr, 0);  // No reaper: wait here rather than leave a zombie.
    }

private:
    struct Orphan {
        pid_t pid;
        UniqueFd pidfd;
    };

    Spawner() : m_wake(::eventfd(0, EFD_CLOEXEC)) {
        if (!m_wake) {
            m_broken = last_os_error_text();
            return;
        }
        // The thread takes no signals: they go to the threads that handle them.
        if (auto started = spawn_signal_free_thread("fw-spawner", [this] { run(); }); !started)
            m_broken = started.error();
    }

    Status post(std::function<void()> task) {
        if (!m_broken.empty())
            return fail(fmt::format(spawner_unavailable_text, m_broken));
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        const std::uint64_t one = 1;
        (void)!::write(m_wake.get(), &one, sizeof one);
        return ok();
    }

    void run() {
        for (;;) {
            std::vector<pollfd> watched{{m_wake.get(), POLLIN, 0}};
            for (const auto& orphan : m_orphans)
                watched.push_back({orphan.pidfd.get(), POLLIN, 0});
            if (::poll(watched.data(), watched.size(), -1) < 0)
                continue;  // EINTR; nothing else can fail with these descriptors.
            for (std::size_t index = watched.size() - 1; index > 0; --index) {
                if (watched[index].revents == 0)
                    continue;
                ::waitpid(m_orphans[index - 1].pid, nullptr, 0);
                m_orphans.erase(m_orphans.begin() + static_cast<std::ptrdiff_t>(index - 1));
            }
            if (watched[0].revents != 0)
                run_tasks();
        }
    }

    void run_tasks() {
        std::uint64_t count = 0;
        (void)!::read(m_wake.get(), &count, sizeof count);
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_tasks);
        }
        for (auto& task : tasks)
            task();
    }

    UniqueFd m_wake;
    std::string m_broken;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_tasks;
    std::vector<Orphan> m_orphans;  // Only the thread touches these.
};

Status refuse_nul(std::string_view text, std::string_view what) {
    if (text.find('\0') != std::string_view::npos)
        return fail(fmt::format(holds_nul_text, what));
    return ok();
}

std::vector<std::string> environment_of(const ChildSpec& spec) {
    std::vector<std::string> entries;
    if (spec.base_environment == BaseEnvironment::Inherited) {
        for (char** entry = environ; *entry != nullptr; ++entry)
            entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : spec.environment) {
        auto entry = name + "=" + value;
        auto same_name = std::find_if(entries.begin(), entries.end(), [&](const std::string& existing) {
            return existing.size() > name.size() && existing.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (same_name != entries.end())
            *same_name = std::move(entry);
        else
            entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The descriptor moved above 0-2, so that putting one stream in place never
// overwrites the source of another.
Result<UniqueFd> above_stdio(UniqueFd fd) {
    if (!fd)
        return fail(last_os_error_text());
    if (fd.get() > STDERR_FILENO)
        return fd;
    UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!moved)
        return fail(last_os_error_text());
    return moved;
}

Result<UniqueFd> open_null(int flags) { return above_stdio(UniqueFd(::open("/dev/null", flags | O_CLOEXEC))); }

// The child's end of one output stream; for a pipe, `parent_end` gets the other end.
// None for a stream the child shares with this process.
Result<UniqueFd> child_end(const ChildOutput& output, UniqueFd& parent_end) {
    if (std::holds_alternative<SameAsParent>(output))
        return UniqueFd();
    if (std::holds_alternative<DiscardOutput>(output))
        return open_null(O_WRONLY);
    if (const auto* append = std::get_if<AppendToFile>(&output)) {
        UniqueFd file = open_for_append(append->file);
        if (!file)
            return fail(fmt::format(cannot_open_output_text, append->file.string(), last_os_error_text()));
        return above_stdio(std::move(file));
    }
    if (const auto* given = std::get_if<ToDescriptor>(&output))
        return above_stdio(UniqueFd(::fcntl(given->fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)));
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail(last_os_error_text());
    parent_end.reset(ends[0]);
    return above_stdio(UniqueFd(ends[1]));
}

std::string failure_text(const ChildFailure& failure, const ChildSpec& spec) {
    switch (failure.step) {
    case ChildStep::SetUp:
        return fmt::format(cannot_set_up_text, os_error_text(failure.error));
    case ChildStep::WorkingDir:
        return fmt::format(cannot_enter_working_dir_text, spec.working_dir.string(), os_error_text(failure.error));
    case ChildStep::Exec:
        break;
    }
    return os_error_text(failure.error);
}

ExitStatus exit_status_of(int status) {
    if (WIFSIGNALED(status))
        return ExitStatus::killed(WTERMSIG(status));
    return ExitStatus::exited(WEXITSTATUS(status));
}

// Waits until `fd` is readable or the deadline passes; whether it became readable.
Result<bool> readable_before(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return fail(last_os_error_text());
    }
}

// Waits, however long it takes, until `fd` is readable.
Status readable(int fd) {
    pollfd watched{fd, POLLIN, 0};
    while (::poll(&watched, 1, -1) < 0) {
        if (errno != EINTR)
            return fail(last_os_error_text());
    }
    return ok();
}

}  // namespace

Result<Child> start_child(const ChildSpec& spec) {
    if (spec.program.empty())
        return fail(std::string(no_program_text));
    std::vector<std::string> argv{spec.program};
    argv.insert(argv.end(), spec.args.begin(), spec.args.end());
    for (const auto& text : argv)
        FW_TRY(refuse_nul(text, "an argument"));
    for (const auto& [name, value] : spec.environment)
        FW_TRY(refuse_nul(name + value, "an environment variable"));
    FW_TRY(refuse_nul(spec.working_dir.native(), "the working folder"));
    auto environment = environment_of(spec);

    UniqueFd out_pipe;
    UniqueFd err_pipe;
    UniqueFd stdin_source = FW_TRY(open_null(O_RDONLY));
    UniqueFd out_source = FW_TRY(child_end(spec.out, out_pipe));
    UniqueFd err_source = FW_TRY(child_end(spec.err, err_pipe));
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return fail(last_os_error_text());
    UniqueFd report_read(report[0]);
    UniqueFd report_write(report[1]);

    Launch launch;
    launch.argv = pointers_to(argv);
    launch.envp = pointers_to(environment);
    if (!spec.working_dir.empty())
        launch.working_dir = spec.working_dir.c_str();
    launch.stdio[0] = stdin_source.get();
    launch.stdio[1] = out_source.get();
    launch.stdio[2] = err_source.get();
    launch.dies_with_parent = spec.dies_with_parent == DiesWithParent::Yes;
    launch.parent = ::getpid();
    launch.report_fd = report_write.get();
    const pid_t pid = FW_TRY(Spawner::instance().fork_child(launch));
    report_write.reset();

    // End of file without a report: the exec took place.
    ChildFailure failure{};
    ssize_t got;
    while ((got = ::read(report_read.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    if (got != 0) {
        ::waitpid(pid, nullptr, 0);
        if (got != static_cast<ssize_t>(sizeof failure))
            return fail(fmt::format(cannot_set_up_text, os_error_text(ECHILD)));
        return fail(failure_text(failure, spec));
    }
    UniqueFd pidfd(::pidfd_open(pid, 0));
    if (!pidfd) {
        const auto error = last_os_error_text();
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return fail(fmt::format(cannot_set_up_text, error));
    }
    return Child(pid, std::move(pidfd), std::move(out_pipe), std::move(err_pipe));
}

Child::Child(pid_t pid, UniqueFd pidfd, UniqueFd out, UniqueFd err)
    : m_pid(pid), m_pidfd(std::move(pidfd)), m_out(std::move(out)), m_err(std::move(err)) {}

Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_pidfd(std::move(other.m_pidfd)),
      m_out(std::move(other.m_out)),
      m_err(std::move(other.m_err)),
      m_status(std::exchange(other.m_status, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        release();
        m_pid = std::exchange(other.m_pid, -1);
        m_pidfd = std::move(other.m_pidfd);
        m_out = std::move(other.m_out);
        m_err = std::move(other.m_err);
        m_status = std::exchange(other.m_status, std::nullopt);
    }
    return *this;
}

Child::~Child() { release(); }

void Child::release() {
    m_out.reset();
    m_err.reset();
    if (m_pid > 0 && !m_status)
        Spawner::instance().adopt(m_pid, std::move(m_pidfd));
    m_pid = -1;
}

Result<ExitStatus> Child::wait() {
    if (m_status)
        return *m_status;
    // A moved-from child has no process: waitpid(-1) would take any child of ours.
    if (m_pid <= 0)
        return fail(std::string(moved_away_text));
    // The wait itself is a poll of the pidfd: ThreadSanitizer runs a signal's handler only
    // once the thread that took it is in a call it knows to block in, which waitpid is
    // not, and a program's end signals would then wait for the child.
    if (m_pidfd)
        FW_TRY(readable(m_pidfd.get()));
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0) {
        if (errno != EINTR)
            return fail(last_os_error_text());
    }
    m_pidfd.reset();
    m_status = exit_status_of(status);
    return *m_status;
}

Result<std::optional<ExitStatus>> Child::wait_for(std::chrono::milliseconds limit) {
    if (m_pid <= 0)
        return fail(std::string(moved_away_text));
    if (!m_status && !FW_TRY(readable_before(m_pidfd.get(), std::chrono::steady_clock::now() + limit)))
        return std::optional<ExitStatus>();
    return std::optional<ExitStatus>(FW_TRY(wait()));
}

Result<std::optional<ExitStatus>> Child::wait_unless(int stop_fd) {
    if (m_pid <= 0)
        return fail(std::string(moved_away_text));
    if (!m_status) {
        pollfd watched[] = {{m_pidfd.get(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
        while (::poll(watched, 2, -1) < 0) {
            if (errno != EINTR)
                return fail(last_os_error_text());
        }
        if (watched[0].revents == 0)
            return std::optional<ExitStatus>();
    }
    return std::optional<ExitStatus>(FW_TRY(wait()));
}

Result<CollectedRun> Child::collect() {
    CollectedRun run;
    std::vector<pollfd> watched;
    std::vector<std::string*> sinks;
    if (m_out) {
        watched.push_back({m_out.get(), POLLIN, 0});
        sinks.push_back(&run.out);
    }
    if (m_err) {
        watched.push_back({m_err.get(), POLLIN, 0});
        sinks.push_back(&run.err);
    }
    std::size_t open = watched.size();
    while (open > 0) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return fail(last_os_error_text());
        }
        for (std::size_t index = 0; index < watched.size(); ++index) {
            if (watched[index].fd < 0 || watched[index].revents == 0)
                continue;
            char buffer[16384];
            const ssize_t got = ::read(watched[index].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[index]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                watched[index].fd = -1;  // Negative: poll skips it.
                --open;
            }
        }
    }
    m_out.reset();
    m_err.reset();
    run.status = FW_TRY(wait());
    return run;
}

Result<std::optional<ExitStatus>> Child::terminate(std::chrono::milliseconds limit) {
    // Only while the child is unreaped is its group id surely still ours.
    if (m_pid <= 0)
        return fail(std::string(moved_away_text));
    if (!m_status && ::kill(-m_pid, SIGKILL) != 0)
        ::kill(m_pid, SIGKILL);  // It left its group (setsid): at least the child itself.
    return wait_for(limit);
}

}  // namespace fw
