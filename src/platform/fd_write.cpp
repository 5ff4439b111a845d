/*
 * Writes a whole byte span to a descriptor, repeating write until none remains or one fails other
 * than by interruption.
 */
#include "src/platform/fd_write.hpp"

#include <unistd.h>

#include <cerrno>

#include "framework/os/os_error.hpp"

namespace zelv::platform {

fw::Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fw::fail(fw::last_os_error_text());
        }
        // A short write drops only the bytes taken.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return fw::ok();
}

}  // namespace zelv::platform
