#pragma once
// Where the server that pg_ctl starts writes while pg_ctl waits for it, and what it said
// there: a start that fails is reported with the server's own FATAL line.

#include <cstdint>
#include <string>
#include <vector>

#include "framework/os/child_process.hpp"
#include "framework/os/unique_fd.hpp"
#include "src/backend/postgres/tool_runs.hpp"

namespace zelv {

class ServerStartOutput {
public:
    // Into postgres.log. Without one, into a pipe that the shell reads once pg_ctl has
    // ended and then closes: the server's later output is dropped, as it would be into
    // the null device. The pipe never blocks the server: what does not fit is lost.
    explicit ServerStartOutput(const LogPath& log);

    // pg_ctl's "-l" and the log; none for the pipe, which the server then has as
    // pg_ctl's standard output.
    std::vector<std::string> pg_ctl_arguments() const;
    fw::ChildOutput pg_ctl_stdout() const;

    // What the server wrote since this object was made (bounded); the pipe is closed.
    std::string take_written();

private:
    LogPath m_log;
    std::uintmax_t m_log_size = 0;
    fw::UniqueFd m_read;
    fw::UniqueFd m_write;
};

}  // namespace zelv
