#pragma once
// Installing an update on Linux: the package is a gzip-compressed tar archive of the
// install tree (bin/, share/ …), and it replaces the installed tree in one step.

#include <filesystem>
#include <memory>
#include <string_view>

#include "framework/app/semver.hpp"
#include "framework/base/result.hpp"
#include "framework/os/unique_fd.hpp"
#include "framework/plugins/updater/live_updates.hpp"
#include "framework/plugins/updater/scratch_folder.hpp"

namespace fw {

// The file at the top of an install tree that makes it one: the update archive holds
// it and a first install writes it. A folder without it (a shared prefix such as
// /usr or ~/.local) is never replaced.
inline constexpr std::string_view install_tree_mark = ".install-tree";

// The install tree the program was started from: the folder above the bin/ that held
// it when the process started. An update moves the running program's file away, so
// its path now would name the old tree on its way out.
Result<std::filesystem::path> running_install_tree();

// The tree's full path when a package could replace it: a folder with a bin folder
// and the mark, which this user may replace. Asked before a download, and again by
// the install.
Result<std::filesystem::path> replaceable_install_tree(const std::filesystem::path& tree);

// One update of an install tree, from before its download to its end. It holds the
// tree, so that no second update of it runs meanwhile, in this process or another, and
// it has a scratch folder beside the tree for the package and the unpacked release,
// which goes when the update ends.
class TreeUpdate {
public:
    // Refuses a tree that a package could not replace, one that another update holds,
    // and a release no newer than one that this process has already put there (it runs
    // once the program restarts). Then removes what ended updates of the tree left
    // beside it, saying what it could not remove, and makes its own scratch folder.
    static Result<TreeUpdate> begin(const std::filesystem::path& tree, const SemVer& release,
                                    std::shared_ptr<LiveUpdates> live);

    // Where the package is written as it arrives.
    std::filesystem::path package_file() const;

    // Unpacks the package beside the tree and exchanges the two folders atomically, so
    // the tree is either the old one, whole, or the new one; the old one is then
    // removed, files that the release no longer ships included. What cannot be removed
    // is reported and left to the next update: the install has succeeded all the same.
    // A package that is not an install tree with the mark is refused before anything
    // changes; so is everything once the application is ending.
    Status install();

private:
    TreeUpdate(std::filesystem::path tree, SemVer release, UniqueFd hold, std::shared_ptr<LiveUpdates> live,
               ScratchFolder scratch);

    std::filesystem::path m_tree;
    SemVer m_release;
    UniqueFd m_hold;  // The tree's lock; released after the scratch folder has gone.
    std::shared_ptr<LiveUpdates> m_live;
    ScratchFolder m_scratch;
};

}  // namespace fw
