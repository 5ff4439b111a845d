/*
 * Writes a file in a folder that other users share. It opens the path without following links and
 * checks through the descriptor that the file is a regular file owned by the effective user; only
 * then does it truncate and write. The checks go through the open descriptor, so they describe the
 * very file that is written.
 */
#include "src/platform/shared_folder_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/os/c_text.hpp"
#include "framework/os/file_writes.hpp"
#include "framework/os/os_error.hpp"
#include "framework/os/unique_fd.hpp"

namespace zelv::platform {
namespace {

constexpr std::string_view not_regular_text = "not a regular file";
constexpr std::string_view foreign_owner_text = "file belongs to another user";

}  // namespace

fw::Status write_shared_folder_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // A path holding a NUL fails here, before open, which would read the path only up to the NUL.
    FW_TRY(fw::refuse_nul(path.native()));
    // Truncation waits until the file is known to be ours; O_NONBLOCK keeps a planted
    // FIFO from holding the open.
    fw::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!file)
        return fw::fail(fw::last_os_error_text());
    struct stat status {};
    if (fstat(file.get(), &status) < 0)
        return fw::fail(fw::last_os_error_text());
    // A FIFO or device file planted at the name is refused here, before anything is written to it.
    if (!S_ISREG(status.st_mode))
        return fw::fail(not_regular_text);
    // The owner is compared with the effective user ID, the owner that a file created by this open
    // gets.
    if (status.st_uid != geteuid())
        return fw::fail(foreign_owner_text);
    if (ftruncate(file.get(), 0) < 0)
        return fw::fail(fw::last_os_error_text());
    return fw::write_all(file.get(), bytes);
}

}  // namespace zelv::platform
