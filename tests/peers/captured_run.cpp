/*
 * Runs a program with its stdout and stderr each sent into a pipe, reads both pipes with poll
 * until both reach end of file or the deadline passes, then reaps the child and records how it
 * ended. Draining the two pipes together means a child that fills one pipe is not left blocked
 * while the parent waits on the other.
 */
#include "tests/peers/captured_run.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/peers/spawn.hpp"

namespace zelv::peers {

CapturedRun run_captured(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                         std::chrono::seconds timeout) {
    CapturedRun run;
    int out_pipe[2];
    int err_pipe[2];
    // O_CLOEXEC keeps every pipe end out of the child except the write ends handed to
    // spawn_program as its stdout and stderr. If pipe2 fails, an empty run with exit_code -1 comes
    // back.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        return run;
    auto spawned = spawn_program(argv, environment, {{out_pipe[1], STDOUT_FILENO}, {err_pipe[1], STDERR_FILENO}});
    // The parent's write ends must be closed, or read would never return 0 after the child exits
    // and the loop would run on to the timeout.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (!spawned) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        run.err = spawned.error();
        return run;
    }
    const pid_t pid = *spawned;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        // The time left is recomputed on each pass so that poll never waits past the deadline; a
        // 60 s timeout with 59.5 s gone gives a 500 ms poll.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timed_out = true;
            // The killed child is still reaped by the waitpid below, so exit_code becomes
            // -SIGKILL.
            kill(pid, SIGKILL);
            break;
        }
        // EINTR only repeats the loop with a fresh time left; any other poll error stops the
        // reading.
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are included so that the read below returns 0 or -1 and retires
            // that pipe. A negative fd marks a pipe already closed, which poll itself skips.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            auto got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                // End of file or a read error retires the pipe; its negative fd keeps the loop
                // from reading it again.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by SIGTERM gives -15, so any negative value means a signal.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return run;
}

}  // namespace zelv::peers
