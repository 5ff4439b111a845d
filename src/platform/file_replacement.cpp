#include "src/platform/file_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include <fmt/format.h>

#include "framework/os/c_text.hpp"
#include "framework/os/file_writes.hpp"
#include "framework/os/os_error.hpp"
#include "framework/os/unique_fd.hpp"

namespace zelv::platform {

namespace {

namespace fs = std::filesystem;

constexpr int name_attempts = 16;
constexpr mode_t owner_read_write = S_IRUSR | S_IWUSR;
constexpr mode_t default_file_bits = 0666;  // Narrowed by the umask, as for any new file.

// The file the bytes end up in: the final target of a link at `path` that is written
// through, else `path` itself. A refused link fails as an open without following would.
fw::Result<fs::path> write_target(const fs::path& path, LinkAtPath link) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error)))
        return path;
    if (link == LinkAtPath::Refuse)
        return fw::fail(fw::os_error_text(ELOOP));
    auto target = fs::weakly_canonical(path, error);
    return error ? path : target;
}

// The bits the written file ends with, if any are to be set: the given ones, else those
// of the file being replaced; none for a new file, which keeps the default bits.
std::optional<mode_t> final_bits(const fs::path& target, std::optional<mode_t> mode) {
    if (mode)
        return mode;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0)
        return existing.st_mode & 07777;
    return std::nullopt;
}

bool folder_refuses_new_files(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A file of a fresh name beside `target`. It is created readable by its owner only when
// it is to get other bits, so that its content is never open to more than its end state.
// The name is short and not derived from the target's: a target name near the limit of
// 255 bytes leaves no room for a suffix.
fw::UniqueFd create_beside(const fs::path& target, std::optional<mode_t> bits, fs::path& created) {
    std::random_device random;
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        created = target.parent_path() / fmt::format(".{:08x}.tmp", random());
        fw::UniqueFd fd(::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               bits ? owner_read_write : default_file_bits));
        if (fd || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return fw::UniqueFd();
}

fw::Status fill(int fd, std::optional<mode_t> bits, std::span<const std::uint8_t> bytes) {
    if (bits && ::fchmod(fd, *bits) < 0)
        return fw::fail(fw::last_os_error_text());
    FW_TRY(fw::write_all(fd, bytes));
    if (::fsync(fd) < 0)
        return fw::fail(fw::last_os_error_text());
    return fw::ok();
}

// A link refused at the target is refused here too, should one appear in the meantime.
fw::Status write_in_place(const fs::path& target, std::optional<mode_t> bits, std::span<const std::uint8_t> bytes,
                          LinkAtPath link) {
    const int no_follow = link == LinkAtPath::Refuse ? O_NOFOLLOW : 0;
    fw::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | no_follow,
                           bits ? owner_read_write : default_file_bits));
    if (!fd)
        return fw::fail(fw::last_os_error_text());
    return fill(fd.get(), bits, bytes);
}

fw::Status replace(const fs::path& path, std::span<const std::uint8_t> bytes, std::optional<mode_t> mode,
                   LinkAtPath link) {
    FW_TRY(fw::refuse_nul(path.native()));
    const auto target = FW_TRY(write_target(path, link));
    const auto bits = final_bits(target, mode);
    fs::path temporary;
    fw::UniqueFd file = create_beside(target, bits, temporary);
    if (!file) {
        const int error = errno;
        return folder_refuses_new_files(error) ? write_in_place(target, bits, bytes, link)
                                               : fw::fail(fw::os_error_text(error));
    }
    // The rename replaces a link that appeared at the target since: it never follows one.
    auto written = fill(file.get(), bits, bytes);
    if (written && ::rename(temporary.c_str(), target.c_str()) < 0)
        written = fw::fail(fw::last_os_error_text());
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    // The rename itself reaches the disk with the folder; a failure here leaves a whole
    // file either way, so it is not reported.
    fw::UniqueFd folder(::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        (void)::fsync(folder.get());
    return fw::ok();
}

}  // namespace

fw::Status replace_file_whole(const fs::path& path, std::span<const std::uint8_t> bytes, LinkAtPath link) {
    return replace(path, bytes, std::nullopt, link);
}

fw::Status replace_file_whole(const fs::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    return replace(path, bytes, mode, LinkAtPath::WriteThrough);
}

fw::Status write_owner_only_file(const std::filesystem::path& path, std::string_view content) {
    return replace_file_whole(path, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                              owner_read_write);
}

}  // namespace zelv::platform
