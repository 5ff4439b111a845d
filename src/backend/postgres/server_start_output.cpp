/*
 * Captures what a server started by pg_ctl writes during its start. With a log, it notes the log's
 * size and later reads only what grew past it. Without one, it hands pg_ctl a non-blocking pipe as
 * its standard output. The object must be made before pg_ctl runs and asked with take_written
 * after pg_ctl has ended.
 */
#include "src/backend/postgres/server_start_output.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

namespace zelv {

namespace {

constexpr std::string_view null_device = "/dev/null";
// A failing start writes a few lines; this is only a guard against reading a log that
// something else fills at the same time.
constexpr std::size_t read_limit = 1 << 20;

std::string read_from(const std::filesystem::path& file, std::uintmax_t offset) {
    std::ifstream stream(file, std::ios::binary);
    std::error_code error;
    // A log that was cut meanwhile is read from its beginning.
    if (std::filesystem::file_size(file, error) < offset)
        offset = 0;
    stream.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(read_limit, '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return bytes;
}

std::string read_available(int fd) {
    std::string bytes;
    char buffer[16384];
    // Reads until the pipe reports its end or has nothing more (EAGAIN, as it never blocks); a
    // read interrupted by a signal is tried again. The bound is checked before each read, so up to
    // one buffer more than 1 MiB can come back.
    while (bytes.size() < read_limit) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            bytes.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            break;
    }
    return bytes;
}

}  // namespace

ServerStartOutput::ServerStartOutput(const LogPath& log) : m_log(log) {
    if (m_log) {
        std::error_code error;
        m_log_size = std::filesystem::file_size(*m_log, error);
        if (error)
            m_log_size = 0;
        return;
    }
    int ends[2];
    // When the pipe cannot be made, both ends stay empty and the server writes to the null device.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_read.reset(ends[0]);
        m_write.reset(ends[1]);
    }
}

std::vector<std::string> ServerStartOutput::pg_ctl_arguments() const {
    if (m_log)
        return {"-l", m_log->string()};
    if (m_write)
        return {};
    return {"-l", std::string(null_device)};
}

fw::ChildOutput ServerStartOutput::pg_ctl_stdout() const {
    if (m_write)
        return fw::ToDescriptor{m_write.get()};
    return fw::DiscardOutput{};
}

std::string ServerStartOutput::take_written() {
    if (m_log)
        return read_from(*m_log, m_log_size);
    // The shell's own write end is closed first, so the read can see the pipe's end once no server
    // holds it.
    m_write.reset();
    std::string bytes = m_read ? read_available(m_read.get()) : std::string();
    m_read.reset();
    return bytes;
}

}  // namespace zelv
