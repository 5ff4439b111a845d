/*
 * Creates, tracks and deletes the temporary folders that updates use beside an install tree.
 * create makes a folder named from the tree's name with mkdtemp and registers it with LiveUpdates.
 * The destructor deletes it with remove_folder and unregisters it, warning through LiveUpdates
 * when something stays. remove_abandoned_scratch_folders finds older folders of the same name
 * pattern in the tree's parent and deletes them with the same remove_folder.
 */
#include "framework/plugins/updater/scratch_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "framework/base/path_text.hpp"
#include "framework/os/os_error.hpp"

namespace fw {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view cannot_create_text = "cannot create a folder beside the install tree: {}";
constexpr std::string_view cannot_remove_text = "cannot remove {}: {}";
constexpr std::string_view left_text = "{} was left beside the install tree: {}; the next update removes it";

constexpr std::string_view name_infix = ".update-";
constexpr std::size_t random_part_size = 6;  // mkdtemp's XXXXXX.

// For the tree "/opt/app" this gives ".app.update-", so create's pattern is
// "/opt/.app.update-XXXXXX".
std::string name_prefix(const fs::path& tree) { return "." + tree.filename().string() + std::string(name_infix); }

bool is_scratch_name(std::string_view name, std::string_view prefix) {
    // The exact length rule refuses names that only start with the prefix, such as
    // ".app.update-abc" or one with a longer suffix.
    if (!name.starts_with(prefix) || name.size() != prefix.size() + random_part_size)
        return false;
    // mkdtemp fills in letters and digits only.
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

Failure cannot_remove(const fs::path& path, int error) {
    return fail(fmt::format(cannot_remove_text, lossy_path_text(path), os_error_text(error)));
}

}  // namespace

Status remove_folder(const fs::path& path) {
    struct stat entry {};
    // lstat, not stat, so a symbolic link is seen as the link itself and unlinked below, never
    // followed into its target.
    if (::lstat(path.c_str(), &entry) != 0)
        return errno == ENOENT ? ok() : Status(cannot_remove(path, errno));
    if (S_ISDIR(entry.st_mode)) {
        constexpr mode_t owner_all = S_IRWXU;
        // Without its owner's read, write and search rights the folder could neither be listed nor
        // have its entries removed; the chmod keeps the other mode bits.
        if ((entry.st_mode & owner_all) != owner_all)
            (void)::chmod(path.c_str(), (entry.st_mode & 07777) | owner_all);  // A refusal shows in the removal.
        // The names first: removing entries while reading the folder may skip some.
        std::vector<fs::path> children;
        std::error_code error;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
            children.push_back(it->path());
        // A folder that vanished during listing is not an error; the names already gathered are
        // still removed, and rmdir's ENOENT is tolerated too.
        if (error && error.value() != ENOENT)
            return cannot_remove(path, error.value());
        for (const auto& child : children)
            FW_TRY(remove_folder(child));
        if (::rmdir(path.c_str()) != 0 && errno != ENOENT)
            return cannot_remove(path, errno);
        return ok();
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return cannot_remove(path, errno);
    return ok();
}

Result<ScratchFolder> ScratchFolder::create(const fs::path& tree, std::shared_ptr<LiveUpdates> live) {
    std::string pattern = (tree.parent_path() / (name_prefix(tree) + std::string(random_part_size, 'X'))).string();
    // mkdtemp replaces the six X characters in place within pattern, which then holds the created
    // path.
    if (::mkdtemp(pattern.data()) == nullptr)
        return fail(fmt::format(cannot_create_text, last_os_error_text()));
    if (auto added = live->add_folder(pattern); !added) {
        ::rmdir(pattern.c_str());
        return std::move(added).take_failure();
    }
    return ScratchFolder(fs::path(pattern), std::move(live));
}

ScratchFolder::ScratchFolder(fs::path path, std::shared_ptr<LiveUpdates> live)
    : m_path(std::move(path)), m_live(std::move(live)) {}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept
    : m_path(std::move(other.m_path)), m_live(std::move(other.m_live)) {
    // An empty path makes the moved-from object's destructor return at once, so the folder is
    // removed only once.
    other.m_path.clear();
}

ScratchFolder::~ScratchFolder() {
    if (m_path.empty() || !m_live)
        return;
    if (auto removed = remove_folder(m_path); !removed)
        m_live->warn(fmt::format(left_text, lossy_path_text(m_path), removed.error()));
    // Unregistered even when removal failed; what stayed is left to
    // remove_abandoned_scratch_folders.
    m_live->drop_folder(m_path);
}

std::vector<std::string> remove_abandoned_scratch_folders(const fs::path& tree) {
    const auto prefix = name_prefix(tree);
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(tree.parent_path(), error), end; !error && it != end; it.increment(error)) {
        struct stat entry {};
        const auto& path = it->path();
        // lstat must succeed and show a real directory, not a link to one, owned by the effective
        // user.
        if (is_scratch_name(path.filename().string(), prefix) && ::lstat(path.c_str(), &entry) == 0 &&
            S_ISDIR(entry.st_mode) && entry.st_uid == ::geteuid())
            found.push_back(path);
    }
    // The matching names are gathered before any removal begins, as in remove_folder, so the
    // listing does not run over entries being deleted.
    std::vector<std::string> left;
    for (const auto& folder : found)
        if (auto removed = remove_folder(folder); !removed)
            left.push_back(fmt::format(left_text, lossy_path_text(folder), removed.error()));
    return left;
}

}  // namespace fw
