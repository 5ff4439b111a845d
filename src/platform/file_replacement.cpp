#include "src/platform/file_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "framework/os/c_text.hpp"
#include "framework/os/file_writes.hpp"
#include "framework/os/os_error.hpp"
#include "framework/os/unique_fd.hpp"

namespace zelv::platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view not_regular_text = "not a regular file";
constexpr std::string_view foreign_owner_text = "file belongs to another user";

constexpr int name_attempts = 16;
constexpr mode_t owner_read_write = S_IRUSR | S_IWUSR;
constexpr mode_t default_file_bits = 0666;  // Narrowed by the umask, as for any new file.

// How one replacement treats what it finds at the path.
struct Rules {
    LinkAtPath link;
    std::optional<mode_t> mode;  // The bits the file ends with; none: those of the file it replaces.
    mode_t new_file_bits;        // Those of a file that was not there, when `mode` is none.
    // Others write in the folder too: only a regular file of this user is replaced, an
    // open never waits on a FIFO, and a free name is taken only while it is still free.
    bool shared_folder;
};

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

// The file at `target` opened for writing, as it is, without creating it.
fw::UniqueFd open_existing(const fs::path& target, const Rules& rules) {
    const int flags = O_WRONLY | O_CLOEXEC | (rules.link == LinkAtPath::Refuse ? O_NOFOLLOW : 0) |
                      (rules.shared_folder ? O_NONBLOCK : 0);
    return fw::UniqueFd(::open(target.c_str(), flags));
}

// The status of the open file, which in a shared folder must be a regular file of ours.
fw::Result<struct stat> judge(int fd, const Rules& rules) {
    struct stat status {};
    if (::fstat(fd, &status) < 0)
        return fw::fail(fw::last_os_error_text());
    if (rules.shared_folder && !S_ISREG(status.st_mode))
        return fw::fail(not_regular_text);
    if (rules.shared_folder && status.st_uid != ::geteuid())
        return fw::fail(foreign_owner_text);
    return status;
}

// The status of the file at `target`, if one is there. In a shared folder it is opened
// as it would be written and judged, so that what someone else put there is refused.
fw::Result<std::optional<struct stat>> look_at(const fs::path& target, const Rules& rules) {
    if (!rules.shared_folder) {
        struct stat existing {};
        if (::stat(target.c_str(), &existing) == 0)
            return existing;
        return std::nullopt;
    }
    fw::UniqueFd file = open_existing(target, rules);
    if (!file) {
        if (errno == ENOENT)
            return std::nullopt;
        return fw::fail(fw::last_os_error_text());
    }
    return FW_TRY(judge(file.get(), rules));
}

bool folder_refuses_new_files(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A file of a fresh name beside `target`, with the bits `create_bits`. The name is short
// and not derived from the target's: a target name near the limit of 255 bytes leaves
// no room for a suffix.
fw::UniqueFd create_beside(const fs::path& target, mode_t create_bits, fs::path& created) {
    std::random_device random;
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        created = target.parent_path() / fmt::format(".{:08x}.tmp", random());
        fw::UniqueFd fd(::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_bits));
        if (fd || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return fw::UniqueFd();
}

// Gives the file its bits, then the bytes from its start, and ends it after them.
fw::Status fill(int fd, std::optional<mode_t> bits, std::span<const std::uint8_t> bytes) {
    if (bits && ::fchmod(fd, *bits) < 0)
        return fw::fail(fw::last_os_error_text());
    FW_TRY(fw::write_all(fd, bytes));
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) < 0 || ::fsync(fd) < 0)
        return fw::fail(fw::last_os_error_text());
    return fw::ok();
}

// Reserves the blocks of the file's first `size` bytes, so that overwriting them needs
// no more room: a full disk, a quota or the file size limit fails here, before a byte
// is overwritten. A failure gives back whatever length the attempt added.
fw::Status reserve(int fd, off_t earlier_size, std::size_t size) {
    if (size == 0)
        return fw::ok();
    const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (error == 0)
        return fw::ok();
    // Best effort; assigned, since a cast to void does not quiet glibc's unused-result warning.
    std::ignore = ::ftruncate(fd, earlier_size);
    return fw::fail(fw::os_error_text(error));
}

// Where the folder takes no new file, the file that is there is rewritten where it is.
// A link refused at the target is refused here too, should one appear in the meantime.
fw::Status rewrite_in_place(const fs::path& target, std::optional<mode_t> bits, std::span<const std::uint8_t> bytes,
                            const Rules& rules) {
    fw::UniqueFd file = open_existing(target, rules);
    if (!file)
        return fw::fail(fw::last_os_error_text());
    const auto status = FW_TRY(judge(file.get(), rules));
    FW_TRY(reserve(file.get(), status.st_size, bytes.size()));
    return fill(file.get(), bits, bytes);
}

// Puts the written file at `target`. A name that was free in a shared folder is taken
// only while it still is (EEXIST otherwise), so that a file someone put there meanwhile
// is looked at first. The rename never follows a link at the target.
int put_at(const fs::path& temporary, const fs::path& target, bool was_free, const Rules& rules) {
    const unsigned flags = rules.shared_folder && was_free ? RENAME_NOREPLACE : 0;
    return ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), flags);
}

// The rename itself reaches the disk with the folder; a failure here leaves a whole file
// either way, so it is not reported.
void flush_folder(const fs::path& target) {
    fw::UniqueFd folder(
        ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        (void)::fsync(folder.get());
}

fw::Status replace(const fs::path& path, std::span<const std::uint8_t> bytes, const Rules& rules) {
    FW_TRY(fw::refuse_nul(path.native()));
    const auto target = FW_TRY(write_target(path, rules.link));
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        const auto found = FW_TRY(look_at(target, rules));
        std::optional<mode_t> bits = rules.mode;
        if (!bits && found)
            bits = found->st_mode & 07777;
        // A file that is to get other bits is created readable by its owner only, so
        // that its content is never open to more than its end state.
        fs::path temporary;
        fw::UniqueFd file = create_beside(target, bits ? owner_read_write : rules.new_file_bits, temporary);
        if (!file) {
            const int error = errno;
            if (found && folder_refuses_new_files(error))
                return rewrite_in_place(target, bits, bytes, rules);
            return fw::fail(fw::os_error_text(error));
        }
        auto written = fill(file.get(), bits, bytes);
        if (written && put_at(temporary, target, !found, rules) == 0) {
            flush_folder(target);
            return fw::ok();
        }
        const int error = errno;
        ::unlink(temporary.c_str());
        if (!written)
            return written;
        // Only a name found free can be taken meanwhile: the file there is looked at.
        if (error != EEXIST || found)
            return fw::fail(fw::os_error_text(error));
    }
    return fw::fail(fw::os_error_text(EEXIST));
}

}  // namespace

fw::Status replace_file_whole(const fs::path& path, std::span<const std::uint8_t> bytes, LinkAtPath link) {
    return replace(path, bytes, {link, std::nullopt, default_file_bits, false});
}

fw::Status replace_file_whole(const fs::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    return replace(path, bytes, {LinkAtPath::WriteThrough, mode, default_file_bits, false});
}

fw::Status write_owner_only_file(const std::filesystem::path& path, std::string_view content) {
    return replace_file_whole(path, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                              owner_read_write);
}

fw::Status write_shared_folder_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    return replace(path, bytes, {LinkAtPath::Refuse, std::nullopt, owner_read_write, true});
}

}  // namespace zelv::platform
