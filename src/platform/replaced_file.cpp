/*
 * Replaces a file whole. It resolves a link at the path to its final target, creates a file of a
 * fresh name beside that target, fills and syncs it with the target's permission bits, and renames
 * it over the target. When the folder refuses new files, it falls back to truncating and rewriting
 * the target in place. A failure after the new file exists removes it, leaving the target as it
 * was.
 */
#include "src/platform/replaced_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "framework/os/file_writes.hpp"
#include "framework/os/os_error.hpp"
#include "framework/os/unique_fd.hpp"

namespace zelv::platform {

namespace {

namespace fs = std::filesystem;

// The number of random names tried before giving up with EEXIST.
constexpr int name_attempts = 16;

// The file the bytes end up in: the final target of a link at `path`.
fs::path write_target(const fs::path& path) {
    std::error_code error;
    // A path that is missing or cannot be inspected is not a link, and it is used as it stands.
    if (!fs::is_symlink(fs::symlink_status(path, error)))
        return path;
    // weakly_canonical follows every link in the chain; on error the link's own path is returned.
    auto target = fs::weakly_canonical(path, error);
    return error ? path : target;
}

// Permission and read-only errors mean no new file can be made in this folder, which selects the
// in-place write; any other error is reported.
bool folder_refuses_new_files(int error) { return error == EACCES || error == EPERM || error == EROFS; }

struct NewFile {
    fw::UniqueFd fd;
    fs::path path;
};

// A file of a fresh name beside `target`, created with the mode a new file gets here.
fw::Result<NewFile> create_beside(const fs::path& target, int& error) {
    std::random_device random;
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        // Example: the target notes.txt gives names like .notes.txt.3fa9c2e1.tmp, with the random
        // value padded to at least eight hex digits.
        auto path = target.parent_path() / fmt::format(".{}.{:08x}.tmp", target.filename().string(), random());
        // O_EXCL never opens an existing file and O_NOFOLLOW refuses a link at the name; the umask
        // narrows 0666.
        fw::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd)
            return NewFile{std::move(fd), path};
        error = errno;
        // Only a name collision tries again; any other error ends the loop, with errno kept in
        // `error` for the caller.
        if (error != EEXIST)
            return fw::fail(fw::os_error_text(error));
    }
    return fw::fail(fw::os_error_text(EEXIST));
}

fw::Status write_in_place(const fs::path& target, std::span<const std::uint8_t> bytes) {
    // The target is truncated and rewritten directly; a missing target is created with 0666
    // narrowed by the umask.
    fw::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd)
        return fw::fail(fw::last_os_error_text());
    return fw::write_all(fd.get(), bytes);
}

fw::Status fill(const NewFile& file, const fs::path& target, std::span<const std::uint8_t> bytes) {
    FW_TRY(fw::write_all(file.fd.get(), bytes));
    struct stat existing {};
    // Without an existing target the new file keeps the mode it was created with; otherwise it
    // takes the target's permission bits, including setuid, setgid and sticky (07777).
    if (::stat(target.c_str(), &existing) == 0 && ::fchmod(file.fd.get(), existing.st_mode & 07777) != 0)
        return fw::fail(fw::last_os_error_text());
    // The data is synced before the rename, so it is on the disk before the name points at it.
    if (::fsync(file.fd.get()) != 0)
        return fw::fail(fw::last_os_error_text());
    return fw::ok();
}

}  // namespace

fw::Status write_file_replacing(const fs::path& path, std::span<const std::uint8_t> bytes) {
    const auto target = write_target(path);
    int error = 0;
    auto file = create_beside(target, error);
    if (!file)
        return folder_refuses_new_files(error) ? write_in_place(target, bytes) : std::move(file).take_failure();
    auto filled = fill(*file, target, bytes);
    // The rename replaces the target in one step, and it can because the new file lies in the same
    // folder and so on the same file system.
    if (filled && ::rename(file->path.c_str(), target.c_str()) == 0)
        return fw::ok();
    // After a failed rename, errno still holds the rename's error, since no call ran between them.
    auto failure = filled ? fw::fail(fw::last_os_error_text()) : std::move(filled).take_failure();
    ::unlink(file->path.c_str());
    return failure;
}

}  // namespace zelv::platform
