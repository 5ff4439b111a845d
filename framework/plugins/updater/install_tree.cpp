#include "framework/plugins/updater/install_tree.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "framework/base/path_text.hpp"
#include "framework/os/child_process.hpp"
#include "framework/os/os_error.hpp"
#include "framework/os/this_process.hpp"

namespace fw {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view not_writable_text =
    "the installed program at {} cannot be replaced by this user; an installation made by the system's "
    "package manager is updated by it";
constexpr std::string_view unmarked_tree_text =
    "{} is not an install tree: it has no {} mark, so it is not replaced";
constexpr std::string_view unmarked_package_text = "the package is not an install tree: it has no {} mark";
constexpr std::string_view held_text = "another update of {} is already under way";
constexpr std::string_view cannot_hold_text = "cannot hold the install tree {}: {}";
constexpr std::string_view already_installed_text =
    "version {} is already installed in {}; it runs once the program restarts";
constexpr std::string_view unpack_failed_text = "the package could not be unpacked: {}";

constexpr std::string_view package_name = "package.tar.gz";
constexpr std::string_view unpacked_name = "tree";
constexpr std::string_view tar_errors_name = "tar-errors";

// A killed tar ends at once; the bound only keeps a wedged one from holding the exit.
constexpr std::chrono::seconds reap_limit{5};

// The releases that this process has put in place, by tree: they run after a restart.
struct InstalledReleases {
    std::mutex mutex;
    std::map<fs::path, SemVer> by_tree;
};

InstalledReleases& installed_releases() {
    static InstalledReleases releases;
    return releases;
}

bool has_mark(const fs::path& tree) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(tree / install_tree_mark, error));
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

// An exclusive lock on the tree's folder: it ends with the descriptor, so a killed
// program holds nothing.
Result<UniqueFd> hold_tree(const fs::path& tree) {
    UniqueFd folder(::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return fail(fmt::format(cannot_hold_text, lossy_path_text(tree), last_os_error_text()));
    while (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return fail(fmt::format(held_text, lossy_path_text(tree)));
        if (errno != EINTR)
            return fail(fmt::format(cannot_hold_text, lossy_path_text(tree), last_os_error_text()));
    }
    return folder;
}

Status refuse_installed(const fs::path& tree, const SemVer& release) {
    auto& installed = installed_releases();
    std::lock_guard lock(installed.mutex);
    auto found = installed.by_tree.find(tree);
    if (found != installed.by_tree.end() && compare_precedence(release, found->second) <= 0)
        return fail(fmt::format(already_installed_text, found->second.to_string(), lossy_path_text(tree)));
    return ok();
}

void note_installed(const fs::path& tree, const SemVer& release) {
    auto& installed = installed_releases();
    std::lock_guard lock(installed.mutex);
    installed.by_tree.insert_or_assign(tree, release);
}

std::string first_line_of(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// GNU tar refuses members with ".." and strips leading "/", so nothing lands outside
// `into`. It dies with this process, and the application's exit stops it.
Status unpack(const fs::path& archive, const fs::path& into, const fs::path& errors, LiveUpdates& live) {
    ChildSpec tar;
    tar.program = "tar";
    tar.args = {"--extract", "--gzip", "--no-same-owner", "--file", archive.string(), "--directory", into.string()};
    // A file, not a pipe: nobody reads a pipe while the wait below watches the exit.
    tar.err = AppendToFile{errors};
    tar.dies_with_parent = DiesWithParent::Yes;
    auto child = start_child(tar);
    if (!child)
        return fail(fmt::format(unpack_failed_text, child.error()));
    auto ended = child->wait_unless(live.ending_fd());
    if (!ended)
        return fail(fmt::format(unpack_failed_text, ended.error()));
    if (!*ended) {
        (void)child->terminate(reap_limit);
        return fail(std::string(update_ending_text));
    }
    if (!(*ended)->success())
        return fail(fmt::format(unpack_failed_text,
                                fmt::format("tar ended with status {}: {}", (*ended)->number, first_line_of(errors))));
    return ok();
}

}  // namespace

Result<fs::path> running_install_tree() {
    const fs::path executable = started_program();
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

Result<TreeUpdate> TreeUpdate::begin(const fs::path& given_tree, const SemVer& release,
                                     std::shared_ptr<LiveUpdates> live) {
    auto tree = FW_TRY(replaceable_install_tree(given_tree));
    auto hold = FW_TRY(hold_tree(tree));
    FW_TRY(refuse_installed(tree, release));
    for (const auto& left : remove_abandoned_scratch_folders(tree))
        live->warn(left);
    auto scratch = FW_TRY(ScratchFolder::create(tree, live));
    return TreeUpdate(std::move(tree), release, std::move(hold), std::move(live), std::move(scratch));
}

TreeUpdate::TreeUpdate(fs::path tree, SemVer release, UniqueFd hold, std::shared_ptr<LiveUpdates> live,
                       ScratchFolder scratch)
    : m_tree(std::move(tree)),
      m_release(std::move(release)),
      m_hold(std::move(hold)),
      m_live(std::move(live)),
      m_scratch(std::move(scratch)) {}

fs::path TreeUpdate::package_file() const { return m_scratch.path() / package_name; }

Status TreeUpdate::install() {
    std::error_code error;
    FW_TRY(check_replaceable(m_tree));
    const auto unpacked = m_scratch.path() / unpacked_name;
    // The old tree goes with the scratch folder, once the update ends; the exit does
    // not wait for that removal.
    const auto step = FW_TRY(m_live->begin_step());
    if (::mkdir(unpacked.c_str(), 0700) != 0)
        return fail(fmt::format(unpack_failed_text, last_os_error_text()));
    FW_TRY(unpack(package_file(), unpacked, m_scratch.path() / tar_errors_name, *m_live));
    if (!fs::is_directory(unpacked / "bin", error))
        return fail("the package is not an install tree: it has no bin folder");
    // Without the mark the tree would refuse every later update.
    if (!has_mark(unpacked))
        return fail(fmt::format(unmarked_package_text, install_tree_mark));
    // Unpacked folders get the tree's own permissions, not those of a private folder.
    fs::permissions(unpacked, fs::status(m_tree).permissions(), error);
    if (m_live->ending())
        return fail(std::string(update_ending_text));
    // One step: after this the old tree sits in the scratch folder and goes with it.
    if (::renameat2(AT_FDCWD, unpacked.c_str(), AT_FDCWD, m_tree.c_str(), RENAME_EXCHANGE) != 0)
        return fail(fmt::format("cannot put the new install tree in place: {}", last_os_error_text()));
    note_installed(m_tree, m_release);
    return ok();
}

}  // namespace fw
