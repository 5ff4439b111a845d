#include "framework/os/file_writes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/os/os_error.hpp"

namespace fw {

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(last_os_error_text());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return ok();
}

Status write_all(int fd, std::string_view bytes) {
    return write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

UniqueFd open_for_append(const std::filesystem::path& path) {
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR));
}

Status create_owner_only_dirs(const std::filesystem::path& dir) {
    // Up to the first folder that is there, then down again: only what was missing is
    // made, each with its mode from the start.
    if (::mkdir(dir.c_str(), S_IRWXU) == 0)
        return ok();
    if (errno == ENOENT && dir.has_relative_path()) {
        FW_TRY(create_owner_only_dirs(dir.parent_path()));
        if (::mkdir(dir.c_str(), S_IRWXU) == 0)
            return ok();
    }
    if (errno != EEXIST)
        return fail(last_os_error_text());
    struct stat metadata {};
    if (::stat(dir.c_str(), &metadata) != 0)
        return fail(last_os_error_text());
    if (!S_ISDIR(metadata.st_mode))
        return fail(os_error_text(ENOTDIR));
    return ok();
}

}  // namespace fw
