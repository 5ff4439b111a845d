#pragma once
// Installing an update on Linux: the package is a gzip-compressed tar archive of the
// install tree (bin/, share/ …), and it replaces the installed tree in one step.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "framework/base/result.hpp"

namespace fw {

// The file at the top of an install tree that makes it one: the update archive holds
// it and a first install writes it. A folder without it (a shared prefix such as
// /usr or ~/.local) is never replaced.
inline constexpr std::string_view install_tree_mark = ".install-tree";

// The install tree of the running program: the folder above the bin/ that holds it.
Result<std::filesystem::path> running_install_tree();

// The tree's full path when a package could replace it: a folder with a bin folder
// and the mark, which this user may replace. Asked before a download, and again by
// the install.
Result<std::filesystem::path> replaceable_install_tree(const std::filesystem::path& tree);

// Unpacks `package` beside `tree` and exchanges the two folders atomically, so the
// tree is either the old one, whole, or the new one; the old one is then removed,
// files that the release no longer ships included. A tree that is not replaceable,
// or a package that is not an install tree with the mark, is refused before
// anything changes.
Status install_package(std::span<const std::uint8_t> package, const std::filesystem::path& tree);

}  // namespace fw
