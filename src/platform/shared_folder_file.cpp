#include "src/platform/shared_folder_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/os/os_error.hpp"
#include "framework/os/unique_fd.hpp"

namespace zelv::platform {
namespace {

constexpr const char* not_regular_text = "not a regular file";
constexpr const char* foreign_owner_text = "file belongs to another user";

fw::Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fw::fail(fw::last_os_error_text());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return fw::ok();
}

}  // namespace

fw::Status write_shared_folder_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // Truncation waits until the file is known to be ours; O_NONBLOCK keeps a planted
    // FIFO from holding the open.
    fw::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!file)
        return fw::fail(fw::last_os_error_text());
    struct stat status {};
    if (fstat(file.get(), &status) < 0)
        return fw::fail(fw::last_os_error_text());
    if (!S_ISREG(status.st_mode))
        return fw::fail(not_regular_text);
    if (status.st_uid != geteuid())
        return fw::fail(foreign_owner_text);
    if (ftruncate(file.get(), 0) < 0)
        return fw::fail(fw::last_os_error_text());
    return write_all(file.get(), bytes);
}

}  // namespace zelv::platform
