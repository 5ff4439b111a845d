#include "src/platform/owner_only_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "framework/os/os_error.hpp"
#include "framework/os/unique_fd.hpp"
#include "src/platform/file_writes.hpp"

namespace zelv::platform {
namespace {

fw::Status fill_and_sync(int fd, std::string_view content) {
    FW_TRY(write_all(fd, content));
    if (::fsync(fd) < 0)
        return fw::fail(fw::last_os_error_text());
    return fw::ok();
}

}  // namespace

fw::Status write_owner_only_file(const std::filesystem::path& path, std::string_view content) {
    // mkstemp creates the file with mode 0600 and never opens an existing one.
    std::string temporary = path.string() + ".XXXXXX";
    fw::UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file)
        return fw::fail(fw::last_os_error_text());
    if (auto filled = fill_and_sync(file.get(), content); !filled) {
        ::unlink(temporary.c_str());
        return filled;
    }
    file.reset();
    if (::rename(temporary.c_str(), path.c_str()) < 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return fw::fail(fw::os_error_text(error));
    }
    // The rename itself reaches the disk with the directory; a failure here leaves a
    // whole file either way, so it is not reported.
    fw::UniqueFd dir(::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        (void)::fsync(dir.get());
    return fw::ok();
}

}  // namespace zelv::platform
