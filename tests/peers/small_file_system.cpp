/*
 * Mounts a size-limited tmpfs on a folder. When the mount is refused, the constructor keeps the
 * reason instead of throwing, and only the destructor checks that. fill and fill_command take the
 * space with a zero-filled file named filler, make_room deletes it, and set_read_only remounts
 * with the same options. Failures are reported as gtest expectations rather than as exceptions.
 */
#include "tests/peers/small_file_system.hpp"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/os/os_error.hpp"
#include "tests/peers/captured_run.hpp"

namespace zelv::peers {

namespace {

// Passed at mount and at every remount, because a remount replaces the mount's flags.
constexpr unsigned long mount_flags = MS_NOSUID | MS_NODEV | MS_NOEXEC;

}  // namespace

SmallFileSystem::SmallFileSystem(std::filesystem::path folder, std::uintmax_t bytes)
    : m_folder(std::move(folder)), m_options(fmt::format("size={},mode=0700", bytes)) {
    if (::mount("tmpfs", m_folder.c_str(), "tmpfs", mount_flags, m_options.c_str()) != 0)
        m_refusal = "cannot mount a small file system on " + m_folder.string() + ": " + fw::last_os_error_text();
}

SmallFileSystem::~SmallFileSystem() {
    if (!m_refusal) {
        EXPECT_EQ(::umount2(m_folder.c_str(), MNT_DETACH), 0) << fw::last_os_error_text();
    }
}

// truncate -s -room shrinks the filler by room bytes: room 4096 gives back one page after dd has
// taken everything.
std::string SmallFileSystem::fill_command(std::uintmax_t room) const {
    // dd ends at the first write that finds no room; a write that falls short leaves the
    // rest of its page, which the next one takes.
    return fmt::format("dd if=/dev/zero of='{0}' bs=4k 2>/dev/null; truncate -s -{1} '{0}'", filler().string(), room);
}

void SmallFileSystem::fill() const {
    const auto run = run_captured({"sh", "-c", fill_command()});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    struct statvfs space {};
    ASSERT_EQ(::statvfs(m_folder.c_str(), &space), 0) << fw::last_os_error_text();
    // An f_bavail of 0 confirms that no block is left for unprivileged writers.
    EXPECT_EQ(space.f_bavail, 0u) << m_folder << " still has room";
}

void SmallFileSystem::make_room() const { EXPECT_EQ(::unlink(filler().c_str()), 0) << fw::last_os_error_text(); }

void SmallFileSystem::set_read_only(bool read_only) const {
    const unsigned long flags = MS_REMOUNT | mount_flags | (read_only ? MS_RDONLY : 0);
    EXPECT_EQ(::mount("tmpfs", m_folder.c_str(), "tmpfs", flags, m_options.c_str()), 0)
        << "cannot remount " << m_folder << ": " << fw::last_os_error_text();
}

}  // namespace zelv::peers
