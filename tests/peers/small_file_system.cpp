#include "tests/peers/small_file_system.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "framework/os/os_error.hpp"
#include "framework/os/unique_fd.hpp"

namespace zelv::peers {

namespace {

constexpr const char* filler_name = "filler";

}  // namespace

SmallFileSystem::SmallFileSystem(std::filesystem::path folder, std::size_t bytes) : m_folder(std::move(folder)) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) != 0)
        m_refusal = "cannot mount a small file system on " + m_folder.string() + ": " + fw::last_os_error_text();
}

SmallFileSystem::~SmallFileSystem() {
    if (!m_refusal)
        EXPECT_EQ(::umount2(m_folder.c_str(), MNT_DETACH), 0) << fw::last_os_error_text();
}

void SmallFileSystem::fill() {
    const fw::UniqueFd file(::open((m_folder / filler_name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(file) << fw::last_os_error_text();
    const std::string page(4096, 'f');
    // A write that falls short leaves the rest of its page, which the next one takes.
    while (::write(file.get(), page.data(), page.size()) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC) << fw::last_os_error_text();
}

void SmallFileSystem::make_room() {
    EXPECT_EQ(::unlink((m_folder / filler_name).c_str()), 0) << fw::last_os_error_text();
}

}  // namespace zelv::peers
