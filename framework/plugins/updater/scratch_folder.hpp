#pragma once
// The folder beside an install tree in which one update keeps its package and unpacks
// it, named ".NAME.update-XXXXXX" for the tree NAME: beside the tree, so that the new
// tree is on its file system and the exchange is one rename.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/result.hpp"
#include "framework/plugins/updater/live_updates.hpp"

namespace fw {

class ScratchFolder {
public:
    // A new, empty folder beside `tree`, which the application's exit removes too.
    static Result<ScratchFolder> create(const std::filesystem::path& tree, std::shared_ptr<LiveUpdates> live);

    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ScratchFolder(const ScratchFolder&) = delete;
    // Removes the folder with everything in it; what cannot be removed is reported and
    // left to the next update.
    ~ScratchFolder();

    const std::filesystem::path& path() const { return m_path; }

private:
    ScratchFolder(std::filesystem::path path, std::shared_ptr<LiveUpdates> live);
    std::filesystem::path m_path;
    std::shared_ptr<LiveUpdates> m_live;
};

// Removes a folder and everything in it, symbolic links as links. A sub-folder made
// read-only gets its owner's rights back first: it is ours and on its way out. A path
// that is not there counts as removed; a failure names the first entry that stayed.
Status remove_folder(const std::filesystem::path& folder);

// Removes the scratch folders that ended updates of `tree` left beside it (a crash, a
// kill, a removal that failed): only this user's folders of exactly that name pattern.
// The caller holds the tree, so no live update of it owns one. The texts of what could
// not be removed.
std::vector<std::string> remove_abandoned_scratch_folders(const std::filesystem::path& tree);

}  // namespace fw
