/*
 * Exercises start_child and the Child it returns against real processes. Most tests build a
 * ChildSpec, usually a `/bin/sh -c` script with both streams piped back, run it to its end through
 * run_to_end, and compare the collected output and ExitStatus. Others keep the Child to test
 * wait_for, terminate, moving and dropping. They use Watched, a pidfd watcher, to see whether a
 * grandchild, which cannot be waited for directly, has ended. Environment, working folder, every
 * output destination, signal dispositions, descriptor inheritance, reaping and the start failure
 * messages are covered.
 */
#include "framework/os/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
// Debian's C library header leaves out extern "C".
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/peers/file_content.hpp"
#include "tests/peers/scoped_env.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/wait_until.hpp"

namespace fw {
namespace {

using namespace std::chrono_literals;
using zelv::peers::file_content;
using zelv::peers::TempDir;
using zelv::peers::wait_until;

// Generous: these only bound a wait for something that does happen.
constexpr auto patience = 20s;

// Pipes both streams so that run_to_end hands back what the script wrote on each.
ChildSpec shell_script(std::string script) {
    return {.program = "/bin/sh", .args = {"-c", std::move(script)}, .out = PipeToParent{}, .err = PipeToParent{}};
}

// Reports a failed start or collect as a test failure, then returns the collected streams and exit
// status.
CollectedRun run_to_end(const ChildSpec& spec) {
    auto child = start_child(spec);
    EXPECT_TRUE(child) << child.error();
    auto run = child->collect();
    EXPECT_TRUE(run) << run.error();
    return *run;
}

// A process that is not our child, watched through a descriptor so that a reused
// process id can never be mistaken for it.
class Watched {
public:
    // The pidfd is taken at once, so a later reuse of the same pid by another process cannot be
    // watched by mistake.
    explicit Watched(pid_t pid) : m_pidfd(::pidfd_open(pid, 0)) {}
    // Kills whatever the test left running, such as the grandchild in the "lives" case, when the
    // watcher goes out of scope.
    ~Watched() {
        if (m_pidfd)
            ::pidfd_send_signal(m_pidfd.get(), SIGKILL, nullptr, 0);
    }
    bool valid() const { return bool(m_pidfd); }
    // A pidfd polls readable once its process has ended. A timeout (0) or an error (-1) gives
    // false, so a 0 ms limit only asks whether it has already ended.
    bool ends_within(std::chrono::milliseconds limit) const {
        pollfd watched{m_pidfd.get(), POLLIN, 0};
        return ::poll(&watched, 1, static_cast<int>(limit.count())) == 1;
    }

private:
    UniqueFd m_pidfd;
};

// The first line a child wrote into `file`, once it is there.
std::string first_line(const std::filesystem::path& file) {
    // Re-reads the file until a newline shows up, because the child writes it while the test is
    // already waiting.
    std::string text;
    wait_until(patience, [&] {
        text = file_content(file);
        return text.find('\n') != std::string::npos;
    });
    return text.substr(0, text.find('\n'));
}

TEST(ChildProcess, EnvironmentAndWorkingFolder) {
    TempDir dir;
    zelv::peers::ScopedEnv inherited("ZELV_INHERITED", "inherited");
    // Prints the working folder, both variables with "unset" for a missing one, then how many
    // ZELV_INHERITED entries env lists. `|| true` keeps the exit at 0 when grep counts none.
    const std::string script = R"(pwd; echo "${ZELV_ADDED-unset} ${ZELV_INHERITED-unset}"; )"
                               R"(env | grep -c '^ZELV_INHERITED=' || true)";
    struct Case {
        BaseEnvironment base;
        std::vector<std::pair<std::string, std::string>> added;
        std::string expected;
    };
    // The second case proves an added variable replaces an inherited one: the count stays 1, not
    // 2. The third proves an empty base drops the inherited variable.
    const Case cases[] = {
        {BaseEnvironment::Inherited, {{"ZELV_ADDED", "one"}}, "one inherited\n1\n"},
        {BaseEnvironment::Inherited, {{"ZELV_INHERITED", "replaced"}}, "unset replaced\n1\n"},
        {BaseEnvironment::Empty, {{"ZELV_ADDED", "one"}}, "one unset\n0\n"},
    };
    for (const auto& test : cases) {
        auto spec = shell_script(script);
        spec.base_environment = test.base;
        spec.environment = test.added;
        spec.working_dir = dir.path();
        // With no inherited PATH, sh could not find env and grep.
        if (test.base == BaseEnvironment::Empty)
            spec.environment.emplace_back("PATH", "/usr/bin:/bin");
        const auto run = run_to_end(spec);
        EXPECT_EQ(run.out, dir.path().string() + "\n" + test.expected) << test.expected;
        EXPECT_EQ(run.status, ExitStatus::exited(0)) << run.err;
    }
}

TEST(ChildProcess, OutputAppendedToAFileOrAGivenDescriptor) {
    TempDir dir;
    const auto log = dir / "child.log";
    // The given descriptor is close-on-exec, so the child can only write to it through
    // start_child.
    UniqueFd given(::open((dir / "given.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    ASSERT_TRUE(given);
    struct Case {
        ChildOutput output;
        std::filesystem::path file;
    };
    // Both streams go to one target, and the "before" line written first must survive, which shows
    // the file is appended to, not truncated.
    const Case cases[] = {{AppendToFile{log}, log}, {ToDescriptor{given.get()}, dir / "given.log"}};
    for (const auto& test : cases) {
        std::ofstream(test.file) << "before\n";
        auto spec = shell_script("echo out; echo err >&2");
        spec.out = test.output;
        spec.err = test.output;
        EXPECT_EQ(run_to_end(spec).status, ExitStatus::exited(0));
        EXPECT_EQ(file_content(test.file), "before\nout\nerr\n");
    }
    // A file that is not there yet is made for its owner only: it holds what the child says.
    const auto fresh = dir / "fresh.log";
    auto spec = shell_script("echo out");
    spec.out = AppendToFile{fresh};
    EXPECT_EQ(run_to_end(spec).status, ExitStatus::exited(0));
    EXPECT_EQ(file_content(fresh), "out\n");
    EXPECT_EQ(zelv::peers::file_mode(fresh), 0600u);
}

TEST(ChildProcess, OutputSharedWithTheParent) {
    TempDir dir;
    UniqueFd file(::open((dir / "shared.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    // Standard output is pointed at the file for the run and then restored, so the child inherits
    // the file as its fd 1 while test output still reaches the real stdout afterwards.
    UniqueFd own_stdout(::dup(STDOUT_FILENO));
    ::dup2(file.get(), STDOUT_FILENO);
    auto spec = shell_script("echo shared");
    spec.out = SameAsParent{};
    const auto run = run_to_end(spec);
    ::dup2(own_stdout.get(), STDOUT_FILENO);
    EXPECT_EQ(run.status, ExitStatus::exited(0));
    EXPECT_EQ(file_content(dir / "shared.log"), "shared\n");
}

TEST(ChildProcess, PipedStreamsAreCollectedWithTheExitStatus) {
    const auto small = run_to_end(shell_script("echo out; echo err >&2; exit 3"));
    EXPECT_EQ(small.out, "out\n");
    EXPECT_EQ(small.err, "err\n");
    EXPECT_EQ(small.status, ExitStatus::exited(3));

    // More than a pipe holds on both streams: neither may stall the other.
    const auto large = run_to_end(shell_script("head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"));
    EXPECT_EQ(large.out.size(), 300000u);
    EXPECT_EQ(large.err.size(), 200000u);

    auto discarded = shell_script("echo out; echo err >&2");
    discarded.out = DiscardOutput{};
    discarded.err = DiscardOutput{};
    const auto quiet = run_to_end(discarded);
    EXPECT_EQ(quiet.out + quiet.err, "");
}

TEST(ChildProcess, ExitStatusTellsAnExitFromASignal) {
    // `kill $$` signals the shell itself, so the status must report the signal, not an exit code.
    EXPECT_EQ(run_to_end(shell_script("kill -KILL $$")).status, ExitStatus::killed(SIGKILL));
    EXPECT_EQ(run_to_end(shell_script("kill -TERM $$")).status, ExitStatus::killed(SIGTERM));
    EXPECT_EQ(run_to_end(shell_script("exit 9")).status, ExitStatus::exited(9));
    // Only a normal exit with 0 counts as success. A "killed by signal 0" status does not.
    EXPECT_FALSE(ExitStatus::killed(0).success());
    EXPECT_TRUE(ExitStatus::exited(0).success());
}

TEST(ChildProcess, WaitTimesOutAndTerminateKillsTheWholeGroup) {
    TempDir dir;
    // The shell backgrounds a sleep, prints its pid and waits, so the grandchild shares the
    // child's process group but is not our child.
    auto spec = shell_script("sleep 300 & echo $!; wait");
    spec.out = AppendToFile{dir / "pid"};
    auto child = start_child(spec);
    ASSERT_TRUE(child) << child.error();
    Watched grandchild(std::stoi(first_line(dir / "pid")));
    ASSERT_TRUE(grandchild.valid());

    // A value holding nullopt means the wait timed out with the child still running, as distinct
    // from an error.
    auto early = child->wait_for(50ms);
    ASSERT_TRUE(early) << early.error();
    EXPECT_EQ(*early, std::nullopt);

    auto ended = child->terminate(patience);
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_EQ(*ended, ExitStatus::killed(SIGKILL));
    // The grandchild ending proves the kill reached the whole group, not only the shell.
    EXPECT_TRUE(grandchild.ends_within(patience));
    // Asked again, the child that has ended gives the same answer.
    EXPECT_EQ(*child->terminate(0ms), ExitStatus::killed(SIGKILL));
}

TEST(ChildProcess, SignalsAreAtTheirDefaultsInTheChild) {
    // This process ignores SIGPIPE and blocks SIGUSR1; the program must see neither.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous = {};
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &usr1, nullptr);

    // The SigBlk and SigIgn lines of /proc/self/status are masks. All zeros means the program
    // inherited neither the parent's ignored SIGPIPE nor its blocked SIGUSR1. The parent's
    // settings are restored before the check so a failure does not leak them into other tests.
    const auto run = run_to_end({.program = "grep", .args = {"^Sig[IB]", "/proc/self/status"}, .out = PipeToParent{}});

    ::pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(run.out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");

    // And a writer whose reader has gone ends quietly of SIGPIPE instead of
    // complaining of a broken pipe.
    ::sigaction(SIGPIPE, &ignore, &previous);
    // When head exits, `yes` gets SIGPIPE. At its default, the signal ends it silently, whereas an
    // ignored one would make it write an error, which would fail the check on err below.
    const auto piped = run_to_end(shell_script("yes | head -c 1 >/dev/null"));
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(piped.err, "");
}

TEST(ChildProcess, DescriptorsMarkedCloseOnExecStayBehind) {
    UniqueFd closed_on_exec(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    UniqueFd inherited(::open("/dev/null", O_RDONLY));
    // The script prints a line only for descriptors that exist in the child, and the final `true`
    // keeps the exit status 0.
    const auto script = fmt::format("[ -e /proc/self/fd/{} ] && echo kept {}; [ -e /proc/self/fd/{} ] && echo kept {}; true",
                                    closed_on_exec.get(), closed_on_exec.get(), inherited.get(), inherited.get());
    EXPECT_EQ(run_to_end(shell_script(script)).out, fmt::format("kept {}\n", inherited.get()));
}

// /proc/<pid> remains while an ended child is an unreaped zombie and disappears once it is reaped.
bool reaped(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

TEST(ChildProcess, NoZombieIsLeftBehind) {
    pid_t waited_pid = -1;
    {
        auto waited = start_child({.program = "true"});
        ASSERT_TRUE(waited);
        waited_pid = waited->pid();
        ASSERT_TRUE(waited->wait());
    }
    EXPECT_TRUE(reaped(waited_pid));

    // Let go unwaited, still running or not: the service reaps it when it ends.
    pid_t dropped_pid = -1;
    {
        // The Child is destroyed without a wait, so reaping must happen elsewhere, as the earlier
        // comment says. Hence the polling below.
        auto dropped = start_child(shell_script("sleep 0.1"));
        ASSERT_TRUE(dropped);
        dropped_pid = dropped->pid();
    }
    EXPECT_TRUE(wait_until(patience, [&] { return reaped(dropped_pid); }));
}

TEST(ChildProcess, AMovedFromChildWaitsForNothing) {
    auto child = start_child({.program = "true"});
    ASSERT_TRUE(child);
    // After the move, only owner controls the process. The moved-from object answers with an error
    // instead of waiting on a process it no longer has.
    Child owner = std::move(*child);
    EXPECT_EQ(child->wait().error(), "the child was moved to another owner");
    EXPECT_EQ(child->terminate(0ms).error(), "the child was moved to another owner");
    EXPECT_EQ(*owner.wait(), ExitStatus::exited(0));
}

TEST(ChildProcess, ChildDiesWithItsParentWhenAsked) {
    struct Case {
        const char* mode;
        bool dies;
    };
    // PARENT_THAT_GETS_KILLED starts a process of its own and writes that process's pid to its
    // output. The mode argument decides whether that process is asked to die with it.
    for (const auto& test : {Case{"dies", true}, Case{"lives", false}}) {
        TempDir dir;
        auto parent = start_child({.program = PARENT_THAT_GETS_KILLED, .args = {test.mode}, .out = AppendToFile{dir / "pid"}});
        ASSERT_TRUE(parent) << parent.error();
        Watched grandchild(std::stoi(first_line(dir / "pid")));
        ASSERT_TRUE(grandchild.valid());

        // SIGKILL leaves the parent no chance to clean up, so only a death signal set up
        // beforehand can end the grandchild.
        ASSERT_EQ(::kill(parent->pid(), SIGKILL), 0);
        EXPECT_EQ(*parent->wait(), ExitStatus::killed(SIGKILL));
        // The death signal goes out as the parent ends, before it can be reaped.
        EXPECT_EQ(grandchild.ends_within(test.dies ? patience : 0ms), test.dies) << test.mode;
    }
}

TEST(ChildProcess, FailuresToStartNameTheirStep) {
    TempDir dir;
    const auto missing = dir / "missing";
    struct Case {
        ChildSpec spec;
        std::string expected;
    };
    // Each failure names its step: exec errors come as the OS text with its errno, and folder and
    // log failures name the path. A NUL inside an argument or value is refused, since exec takes
    // NUL-terminated strings. The three-character strings keep the NUL because their length is
    // given. A folder as the program gives EACCES.
    const Case cases[] = {
        {{.program = (dir / "no-such-program").string()}, "No such file or directory (os error 2)"},
        {{.program = "no-such-program-on-path"}, "No such file or directory (os error 2)"},
        {{.program = dir.path().string()}, "Permission denied (os error 13)"},
        {{.program = "true", .working_dir = missing},
         "cannot enter the working folder " + missing.string() + ": No such file or directory (os error 2)"},
        {{.program = "true", .out = AppendToFile{missing / "log"}},
         "cannot open " + (missing / "log").string() + ": No such file or directory (os error 2)"},
        {{.program = "true", .args = {std::string("a\0b", 3)}}, "an argument holds a NUL character"},
        {{.program = "true", .environment = {{"A", std::string("a\0b", 3)}}},
         "an environment variable holds a NUL character"},
        {{.program = ""}, "no program given"},
    };
    for (const auto& test : cases) {
        auto child = start_child(test.spec);
        ASSERT_FALSE(child) << test.expected;
        EXPECT_EQ(child.error(), test.expected);
    }
}

}  // namespace
}  // namespace fw
