/*
 * Makes a folder unwritable while the object lives and gives it back afterwards. The constructor
 * saves its permissions and removes every write bit, and for root, whom permission bits do not
 * stop, also sets the immutable attribute through ioctl. The destructor clears that flag first and
 * then restores the saved permissions at the current path, which moved_to may have changed.
 */
#include "tests/peers/unwritable_folder.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "framework/os/os_error.hpp"
#include "framework/os/unique_fd.hpp"

namespace zelv::peers {

namespace {

namespace fs = std::filesystem;

void set_immutable(const fs::path& folder, bool immutable) {
    fw::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int flags = 0;
    if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) {
        ADD_FAILURE() << "cannot read the flags of " << folder << ": " << fw::last_os_error_text();
        return;
    }
    // Only the immutable bit changes; every other attribute flag is written back as read.
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    if (::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) != 0)
        ADD_FAILURE() << "cannot set the flags of " << folder << ": " << fw::last_os_error_text();
}

}  // namespace

UnwritableFolder::UnwritableFolder(fs::path folder)
    : m_folder(std::move(folder)), m_perms(fs::status(m_folder).permissions()) {
    fs::permissions(m_folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    if (::geteuid() == 0)
        set_immutable(m_folder, true);
    // Checked with access() for this process, so it reports the result of both steps together.
    EXPECT_NE(::access(m_folder.c_str(), W_OK), 0) << m_folder << " is still writable";
}

UnwritableFolder::~UnwritableFolder() {
    if (::geteuid() == 0)
        set_immutable(m_folder, false);
    fs::permissions(m_folder, m_perms);
}

}  // namespace zelv::peers
