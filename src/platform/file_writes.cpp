#include "src/platform/file_writes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "framework/os/os_error.hpp"

namespace zelv::platform {

fw::Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return fw::fail(fw::last_os_error_text());
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return fw::ok();
}

fw::UniqueFd open_for_append(const std::filesystem::path& path) {
    return fw::UniqueFd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
}

}  // namespace zelv::platform
