#include "src/platform/file_writes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "framework/os/file_writes.hpp"
#include "framework/os/os_error.hpp"
#include "framework/os/unique_fd.hpp"

namespace zelv::platform {

fw::Status replace_file_whole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    // mkostemp gives a fresh name in the same directory (so that the rename stays on
    // one file system) and opens the file with no bits beyond the owner's.
    std::string temporary = path.string() + ".XXXXXX";
    fw::UniqueFd file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!file)
        return fw::fail(fw::last_os_error_text());
    auto written = [&]() -> fw::Status {
        if (::fchmod(file.get(), mode) < 0)
            return fw::fail(fw::last_os_error_text());
        FW_TRY(fw::write_all(file.get(), bytes));
        if (::fsync(file.get()) < 0)
            return fw::fail(fw::last_os_error_text());
        if (::rename(temporary.c_str(), path.c_str()) < 0)
            return fw::fail(fw::last_os_error_text());
        return fw::ok();
    }();
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    // The rename itself reaches the disk with the directory; a failure here leaves a
    // whole file either way, so it is not reported.
    fw::UniqueFd dir(::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir)
        (void)::fsync(dir.get());
    return fw::ok();
}

fw::Status write_owner_only_file(const std::filesystem::path& path, std::string_view content) {
    return replace_file_whole(path, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
                              S_IRUSR | S_IWUSR);
}

}  // namespace zelv::platform
