#include "framework/os/file_writes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "framework/os/os_error.hpp"

namespace fw {

namespace {

enum class PartialWrite { Stays, IsCutBack };

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Shrinking needs no space; a file that cannot be cut keeps the part that got in.
void cut_back(int fd, off_t length) {
    while (::ftruncate(fd, length) != 0 && errno == EINTR) {
    }
}

Status write_bytes(int fd, std::span<const std::uint8_t> bytes, PartialWrite partial) {
    // Where the bytes began, known once the first write falls short: with O_APPEND that
    // write put them at the end and left the offset just after them. Later writes only
    // follow a short one.
    std::optional<off_t> start;
    bool first = true;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            if (start)
                cut_back(fd, *start);
            return fail(os_error_text(error));
        }
        const auto count = static_cast<std::size_t>(written);
        if (partial == PartialWrite::IsCutBack && first && count < bytes.size()) {
            const off_t end = ::lseek(fd, 0, SEEK_CUR);
            if (end >= written)
                start = end - written;
        }
        first = false;
        bytes = bytes.subspan(count);
    }
    return ok();
}

}  // namespace

Status write_all(int fd, std::span<const std::uint8_t> bytes) { return write_bytes(fd, bytes, PartialWrite::Stays); }

Status write_all(int fd, std::string_view bytes) { return write_all(fd, as_bytes(bytes)); }

Status append_whole(int fd, std::string_view bytes) {
    return write_bytes(fd, as_bytes(bytes), PartialWrite::IsCutBack);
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
