#pragma once
// A file system of a few pages mounted on a folder while the object lives, which a test
// fills to its last byte: writes there then meet a full disk as they do on a real one.
// Mounting takes root; elsewhere there is none, and `refusal()` says why.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace zelv::peers {

class SmallFileSystem {
public:
    // A tmpfs of `bytes` on the folder, which is there; its root is its owner's alone.
    SmallFileSystem(std::filesystem::path folder, std::size_t bytes);
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    ~SmallFileSystem();

    // Why no file system could be mounted; none when it is there.
    const std::optional<std::string>& refusal() const { return m_refusal; }

    // Takes every free byte with a file of its own, until `make_room` gives them back.
    void fill();
    void make_room();

private:
    std::filesystem::path m_folder;
    std::optional<std::string> m_refusal;
};

}  // namespace zelv::peers
