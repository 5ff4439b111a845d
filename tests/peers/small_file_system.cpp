#include "tests/peers/small_file_system.hpp"

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/os/os_error.hpp"
#include "tests/peers/captured_run.hpp"

namespace zelv::peers {

namespace {

namespace fs = std::filesystem;

constexpr unsigned sys_admin_bit = 21;  // CAP_SYS_ADMIN

std::string options(std::uintmax_t bytes) {
    return fmt::format("size={},uid={},gid={},mode=0700", bytes, ::getuid(), ::getgid());
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

bool SmallFileSystem::can_mount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0) {
            std::istringstream field(line.substr(7));
            unsigned long long mask = 0;
            field >> std::hex >> mask;
            return (mask >> sys_admin_bit) & 1u;
        }
    return false;
}

SmallFileSystem::SmallFileSystem(fs::path folder, std::uintmax_t bytes) : m_folder(std::move(folder)), m_bytes(bytes) {
    fs::create_directories(m_folder);
    m_mounted = ::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options(m_bytes).c_str()) == 0;
    EXPECT_TRUE(m_mounted) << "cannot mount a tmpfs on " << m_folder << ": " << fw::last_os_error_text();
}

SmallFileSystem::~SmallFileSystem() {
    if (m_mounted && ::umount2(m_folder.c_str(), MNT_DETACH) != 0)
        ADD_FAILURE() << "cannot unmount " << m_folder << ": " << fw::last_os_error_text();
}

std::string SmallFileSystem::fill_command(std::uintmax_t room) const {
    // dd ends at the first write that finds no room; the file keeps what fitted.
    return fmt::format("dd if=/dev/zero of={0} bs=64k 2>/dev/null || true; truncate -s -{1} {0}", quoted(filler()),
                       room);
}

void SmallFileSystem::fill() const {
    run_captured({"sh", "-c", fill_command()});
    struct statvfs space {};
    ASSERT_EQ(::statvfs(m_folder.c_str(), &space), 0) << fw::last_os_error_text();
    EXPECT_EQ(space.f_bavail, 0u) << m_folder << " still has room";
}

void SmallFileSystem::free_space() const { fs::remove(filler()); }

void SmallFileSystem::set_read_only(bool read_only) const {
    const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
    EXPECT_EQ(::mount("tmpfs", m_folder.c_str(), "tmpfs", flags, options(m_bytes).c_str()), 0)
        << "cannot remount " << m_folder << ": " << fw::last_os_error_text();
}

}  // namespace zelv::peers
