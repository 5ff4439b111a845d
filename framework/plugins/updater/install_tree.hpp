#pragma once
// Installing an update on Linux: the package is a gzip-compressed tar archive of the
// install tree (bin/, share/ …), and it replaces the installed tree in one step.

#include <cstdint>
#include <filesystem>
#include <span>

#include "framework/base/result.hpp"

namespace fw {

// The install tree of the running program: the folder above the bin/ that holds it.
Result<std::filesystem::path> running_install_tree();

// Unpacks `package` beside `tree` and exchanges the two folders atomically, so the
// tree is either the old one, whole, or the new one; the old one is then removed. A
// tree that this user cannot replace, or one that holds entries the package lacks
// (the tree is not this program's own folder), is refused before anything changes.
Status install_package(std::span<const std::uint8_t> package, const std::filesystem::path& tree);

}  // namespace fw
