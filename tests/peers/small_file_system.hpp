#pragma once
// A small tmpfs mounted on a folder while the object lives, to be filled up and made
// read-only: what a nearly full or a read-only disk does to the programs under test.
// Mounting takes CAP_SYS_ADMIN; tests/offline/as_unprivileged gives it to the test
// program (and to none of its children) when the tests run as root.

#include <cstdint>
#include <filesystem>
#include <string>

namespace zelv::peers {

class SmallFileSystem {
public:
    // Whether this process may mount one; a test without it says why it skips.
    static bool can_mount();

    // Creates the folder and mounts `bytes` of tmpfs on it, owned by this process's user,
    // for the owner only. Fails the test when it cannot.
    SmallFileSystem(std::filesystem::path folder, std::uintmax_t bytes);
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    // Unmounts it; whatever still uses it keeps it until then.
    ~SmallFileSystem();

    const std::filesystem::path& folder() const { return m_folder; }
    // The shell command that fills every free byte but `room` with one file, for a
    // script that stands in for a program; `fill` runs it here.
    std::string fill_command(std::uintmax_t room = 0) const;
    void fill() const;
    // Removes what `fill` wrote.
    void free_space() const;
    void set_read_only(bool read_only) const;

private:
    std::filesystem::path filler() const { return m_folder / "filler"; }

    std::filesystem::path m_folder;
    std::uintmax_t m_bytes;
    bool m_mounted = false;
};

}  // namespace zelv::peers
