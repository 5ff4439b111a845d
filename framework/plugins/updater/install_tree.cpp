#include "framework/plugins/updater/install_tree.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "framework/os/os_error.hpp"
#include "framework/base/path_text.hpp"
#include "framework/os/child_process.hpp"

namespace fw {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view not_writable_text =
    "the installed program at {} cannot be replaced by this user; an installation made by the system's "
    "package manager is updated by it";
constexpr std::string_view unmarked_tree_text =
    "{} is not an install tree: it has no {} mark, so it is not replaced";
constexpr std::string_view unmarked_package_text = "the package is not an install tree: it has no {} mark";

bool has_mark(const fs::path& tree) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(tree / install_tree_mark, error));
}

// A folder that is removed with everything in it when the install ends, unless kept.
class ScratchFolder {
public:
    explicit ScratchFolder(fs::path path) : m_path(std::move(path)) {}
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

Result<fs::path> make_scratch_folder(const fs::path& parent, const std::string& stem) {
    std::string pattern = (parent / ("." + stem + ".update-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return fail(fmt::format("cannot create a folder beside the install tree: {}", last_os_error_text()));
    return fs::path(pattern);
}

Status write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file)
        return fail(fmt::format("cannot write the package to {}", lossy_path_text(path)));
    return ok();
}

Status unpack(const fs::path& archive, const fs::path& into) {
    // GNU tar refuses members with ".." and strips leading "/", so nothing lands outside `into`.
    ChildSpec tar;
    tar.program = "tar";
    tar.args = {"--extract", "--gzip", "--no-same-owner", "--file", archive.string(), "--directory", into.string()};
    tar.err = PipeToParent{};
    auto child = start_child(tar);
    if (!child)
        return fail(fmt::format("the package could not be unpacked: {}", child.error()));
    auto run = child->collect();
    if (!run)
        return fail(fmt::format("the package could not be unpacked: {}", run.error()));
    if (!run->status.success()) {
        auto message = run->err.substr(0, run->err.find('\n'));
        return fail(fmt::format("the package could not be unpacked: tar ended with status {}: {}", run->status.number,
                                message));
    }
    return ok();
}

Status check_replaceable(const fs::path& tree) {
    std::error_code error;
    if (!fs::is_directory(tree, error))
        return fail(fmt::format("the install tree {} is not a folder", lossy_path_text(tree)));
    if (!fs::is_directory(tree / "bin", error))
        return fail(fmt::format("{} is not an install tree: it has no bin folder", lossy_path_text(tree)));
    if (!has_mark(tree))
        return fail(fmt::format(unmarked_tree_text, lossy_path_text(tree), install_tree_mark));
    // Exchanging the folder needs the right to rename it in its parent; removing the old
    // files afterwards needs the right to write the tree itself.
    if (::access(tree.parent_path().c_str(), W_OK) != 0 || ::access(tree.c_str(), W_OK) != 0)
        return fail(fmt::format(not_writable_text, lossy_path_text(tree)));
    return ok();
}

}  // namespace

Result<fs::path> running_install_tree() {
    std::error_code error;
    auto executable = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return fail(fmt::format("cannot find the running program: {}", error.message()));
    auto bin = executable.parent_path();
    if (bin.filename() != "bin")
        return fail(fmt::format("the running program {} is not in the bin folder of an install tree",
                                lossy_path_text(executable)));
    return bin.parent_path();
}

Result<fs::path> replaceable_install_tree(const fs::path& given_tree) {
    std::error_code error;
    auto tree = fs::weakly_canonical(given_tree, error);
    if (error)
        return fail(fmt::format("the install tree {}: {}", lossy_path_text(given_tree), error.message()));
    FW_TRY(check_replaceable(tree));
    return tree;
}

Status install_package(std::span<const std::uint8_t> package, const fs::path& given_tree) {
    std::error_code error;
    const auto tree = FW_TRY(replaceable_install_tree(given_tree));

    const auto parent = tree.parent_path();
    const auto stem = tree.filename().string();
    ScratchFolder unpacked(FW_TRY(make_scratch_folder(parent, stem)));
    ScratchFolder download(FW_TRY(make_scratch_folder(parent, stem)));
    const auto archive = download.path() / "package.tar.gz";
    FW_TRY(write_file(archive, package));
    FW_TRY(unpack(archive, unpacked.path()));
    if (!fs::is_directory(unpacked.path() / "bin", error))
        return fail("the package is not an install tree: it has no bin folder");
    // Without the mark the tree would refuse every later update.
    if (!has_mark(unpacked.path()))
        return fail(fmt::format(unmarked_package_text, install_tree_mark));
    // Unpacked folders get the tree's own permissions, not those of a private scratch folder.
    fs::permissions(unpacked.path(), fs::status(tree).permissions(), error);

    // One step: after this the old tree sits at the scratch path and is removed with it.
    if (::renameat2(AT_FDCWD, unpacked.path().c_str(), AT_FDCWD, tree.c_str(), RENAME_EXCHANGE) != 0)
        return fail(fmt::format("cannot put the new install tree in place: {}", last_os_error_text()));
    return ok();
}

}  // namespace fw
