#pragma once
// A small tmpfs mounted on a folder while the object lives, which a test fills to its last
// byte or makes read-only: writes there then meet a full or a read-only disk as they do on
// a real one. Mounting takes CAP_SYS_ADMIN: root has it, and tests/offline/as_unprivileged
// leaves it to its test program (not to the programs that one starts); elsewhere there is
// none, and `refusal()` says why.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zelv::peers {

class SmallFileSystem {
public:
    // A tmpfs of `bytes` on the folder, which is there; its root is its owner's alone.
    SmallFileSystem(std::filesystem::path folder, std::uintmax_t bytes);
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    // Unmounts it; whatever still uses it keeps it until then.
    ~SmallFileSystem();

    // Why no file system could be mounted; none when it is there.
    const std::optional<std::string>& refusal() const { return m_refusal; }

    // Takes every free byte with a file of its own, until `make_room` gives them back.
    void fill() const;
    // The shell command that does the same but leaves `room` bytes, for a script that
    // stands in for a program and fills the disk at the moment it runs.
    std::string fill_command(std::uintmax_t room = 0) const;
    void make_room() const;
    void set_read_only(bool read_only) const;

private:
    std::filesystem::path filler() const { return m_folder / "filler"; }

    std::filesystem::path m_folder;
    std::string m_options;
    std::optional<std::string> m_refusal;
};

}  // namespace zelv::peers
