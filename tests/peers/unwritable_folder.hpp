#pragma once
// A folder that this process cannot write while the object lives.

#include <filesystem>

namespace zelv::peers {

class UnwritableFolder {
public:
    // Takes the write permission away; for root, whom permissions do not stop, the
    // folder is made immutable as well. Fails the test when neither works.
    explicit UnwritableFolder(std::filesystem::path folder);
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
    // The folder now lives at `folder`: something moved it (an update's exchange).
    void moved_to(std::filesystem::path folder) { m_folder = std::move(folder); }
    // Gives both back, so that the folder can be removed.
    ~UnwritableFolder();

private:
    std::filesystem::path m_folder;
    std::filesystem::perms m_perms;
};

}  // namespace zelv::peers
