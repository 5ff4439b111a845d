/*
 * Reads a file whole with a loop of plain reads, and checks text by comparing it with its own
 * lossy UTF-8 decoding. read_utf8_file builds on read_file_bytes, so both give the same system
 * failure texts.
 */
#include "src/platform/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/base/utf8.hpp"
#include "framework/os/os_error.hpp"
#include "framework/os/unique_fd.hpp"

namespace zelv::platform {
namespace {

constexpr std::string_view not_utf8_text = "the file is not valid UTF-8 text";

}  // namespace

fw::Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    fw::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return fw::fail(fw::last_os_error_text());
    std::string content;
    char buffer[4096];
    // Reads 4096 bytes at a time until read returns 0 at end of file. An EINTR retries the read;
    // any other error fails with the system's text and drops what was read.
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fw::fail(fw::last_os_error_text());
        if (count == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(count));
    }
    return content;
}

fw::Result<std::string> read_utf8_file(const std::filesystem::path& path) {
    std::string content = FW_TRY(read_file_bytes(path));
    // The lossy decoder changes exactly the texts that are not well-formed UTF-8.
    if (fw::utf8_decode_lossy(content) != content)
        return fw::fail(std::string(not_utf8_text));
    return content;
}

bool nothing_at(const std::filesystem::path& path) {
    struct stat metadata {};
    // lstat, not stat, so that a dangling link counts as something there. Only ENOENT and ENOTDIR
    // mean nothing; every other failure, such as EIO or ELOOP, gives false.
    return ::lstat(path.c_str(), &metadata) < 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace zelv::platform
