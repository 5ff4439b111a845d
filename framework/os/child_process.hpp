#pragma once
// Child processes: a program started without a shell, in a process group of its own,
// with the default signal handling, and always reaped, whether or not anyone waits.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "framework/base/result.hpp"
#include "framework/os/unique_fd.hpp"

namespace fw {

// How a child ended: with an exit code, or killed by a signal.
struct ExitStatus {
    enum class Way { Exited, Killed };
    Way way = Way::Exited;
    int number = 0;  // The exit code, or the number of the signal.

    static ExitStatus exited(int code) { return {Way::Exited, code}; }
    static ExitStatus killed(int signal) { return {Way::Killed, signal}; }
    bool success() const { return way == Way::Exited && number == 0; }
    bool operator==(const ExitStatus&) const = default;
};

// Where one of the child's output streams goes.
struct DiscardOutput {};  // The null device.
struct AppendToFile {     // Created for its owner only when missing; never truncated.
    std::filesystem::path file;
};
struct ToDescriptor {  // An open descriptor of the caller's; the caller keeps it.
    int fd;
};
struct PipeToParent {};  // Read back with `Child::collect`.
struct SameAsParent {};  // Whatever this process has there.
using ChildOutput = std::variant<DiscardOutput, AppendToFile, ToDescriptor, PipeToParent, SameAsParent>;

enum class BaseEnvironment { Inherited, Empty };
enum class DiesWithParent { No, Yes };

struct ChildSpec {
    std::string program;  // A path, or a name looked up on this process's PATH.
    std::vector<std::string> args;
    BaseEnvironment base_environment = BaseEnvironment::Inherited;
    // Set in order on top of the base: a name that is already there gets the new value.
    std::vector<std::pair<std::string, std::string>> environment;
    std::filesystem::path working_dir;  // This process's own when empty.
    ChildOutput out = DiscardOutput{};
    ChildOutput err = DiscardOutput{};
    // Yes: the child is killed when this process ends in any way, SIGKILL included.
    DiesWithParent dies_with_parent = DiesWithParent::No;
};

struct CollectedRun {
    ExitStatus status;
    std::string out;  // Empty unless the stream was piped.
    std::string err;
};

// A started child; standard input is the null device. Used from one thread at a time.
class Child {
public:
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // A child still running goes on running (unless it dies with its parent) and is
    // reaped when it ends.
    ~Child();

    pid_t pid() const { return m_pid; }

    Result<ExitStatus> wait();
    // None when the child is still running after `limit`.
    Result<std::optional<ExitStatus>> wait_for(std::chrono::milliseconds limit);
    // Waits for the child to end or for `stop_fd` to become readable, whichever comes
    // first: none in the second case, and the child goes on.
    Result<std::optional<ExitStatus>> wait_unless(int stop_fd);
    // Reads the piped streams to their end, then waits for the child.
    Result<CollectedRun> collect();
    // Kills the child's whole process group (SIGKILL) and waits for the child at most
    // `limit`. A child that has already ended is only reaped.
    Result<std::optional<ExitStatus>> terminate(std::chrono::milliseconds limit);

private:
    friend Result<Child> start_child(const ChildSpec& spec);
    Child(pid_t pid, UniqueFd pidfd, UniqueFd out, UniqueFd err);
    ExitStatus reap();
    void release();

    pid_t m_pid = -1;
    UniqueFd m_pidfd;  // Readable once the child has ended.
    UniqueFd m_out;
    UniqueFd m_err;
    std::optional<ExitStatus> m_status;  // Set once reaped.
};

// Starts the child. A failure names the step that failed with the system's error text.
Result<Child> start_child(const ChildSpec& spec);

}  // namespace fw
