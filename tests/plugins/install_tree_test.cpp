/*
 * Tests install_package and replaceable_install_tree, which replace a whole installed program
 * folder with the tree unpacked from a gzip tar package. The package must carry a bin folder and
 * the install-tree mark. The target must already be such a tree and writable by the user;
 * otherwise the old tree stays exactly as it was. Scratch space used during an install is removed
 * on success, and it is cleared by the next install after an updater was killed. Two tests run the
 * update_peer program so that the real path of a running binary, and a child tar, are involved.
 */
#include "framework/plugins/updater/install_tree.hpp"

#include <signal.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/peers/captured_run.hpp"
#include "tests/peers/child_process.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/unwritable_folder.hpp"
#include "tests/peers/update_signing.hpp"
#include "tests/peers/wait_until.hpp"

namespace fw {
namespace {

using zelv::peers::install_package;
using zelv::peers::read_tree;
using zelv::peers::TempDir;
using zelv::peers::write_tree;
using zelv::peers::write_tree_archive;

using Files = std::map<std::string, std::string>;

// The mark is an ordinary entry of each tree, so it is compared like any other file.
const std::string mark(install_tree_mark);

// The old version holds two files the new one lacks. An install that merged instead of replacing
// would leave them and fail the comparison.
const Files old_version = {
    {mark, "old mark"},
    {"bin/zorvanta-online", "old shell"},
    {"bin/zelv-api", "old api"},
    {"share/zorvanta-online/init-db.sql", "old sql"},
    {"share/zorvanta-online/removed-in-new.txt", "gone after the update"},
    {"share/applications/zorvanta-online.desktop", "old entry"},
};
// It no longer ships bin/zelv-api.
const Files new_version = {
    {mark, "new mark"},
    {"bin/zorvanta-online", "new shell"},
    {"share/zorvanta-online/init-db.sql", "new sql"},
    {"share/zorvanta-online/added.txt", "new file"},
    {"share/applications/zorvanta-online.desktop", "new entry"},
};

// Builds the package through a file in its own temporary folder and returns the file's bytes. A
// failure to write the archive is reported but does not stop the test.
std::vector<std::uint8_t> archive_of(const Files& files) {
    TempDir dir;
    auto written = write_tree_archive(dir / "p.tar.gz", files);
    EXPECT_TRUE(written) << written.error();
    auto bytes = zelv::peers::file_content(dir / "p.tar.gz");
    return {bytes.begin(), bytes.end()};
}

// Only the tree and nothing beside it: no scratch folder is left behind.
std::vector<std::string> entries_of(const std::filesystem::path& folder) {
    // The order of the entries is not defined, but the tests compare only one-entry lists or a
    // count.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(InstallTree, ReplacesTheWholeTreeAndWhatTheReleaseDropsIsGone) {
    TempDir dir;
    const auto tree = dir / "zorvanta-online";
    write_tree(tree, old_version);
    auto installed = install_package(archive_of(new_version), tree);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_tree(tree), new_version);
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"zorvanta-online"});
}

TEST(InstallTree, AFailedInstallLeavesTheOldTreeWhole) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> package;
        std::string error_start;
    };
    const std::string not_gzip = "not an archive";
    Files without_bin = new_version;
    // Drops every entry under bin/, so the archive has no bin folder at all.
    std::erase_if(without_bin, [](const auto& file) { return file.first.starts_with("bin/"); });
    Files without_mark = new_version;
    without_mark.erase(mark);
    const Case cases[] = {
        {"not an archive", {not_gzip.begin(), not_gzip.end()}, "the package could not be unpacked: tar ended with status"},
        {"truncated archive", [] { auto a = archive_of(new_version); a.resize(a.size() / 2); return a; }(),
         "the package could not be unpacked: tar ended with status"},
        {"no bin folder", archive_of(without_bin), "the package is not an install tree: it has no bin folder"},
        {"no mark", archive_of(without_mark), "the package is not an install tree: it has no .install-tree mark"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto tree = dir / "zorvanta-online";
        write_tree(tree, old_version);
        auto installed = install_package(c.package, tree);
        ASSERT_FALSE(installed) << c.name;
        // Only the start is compared, since the tar message goes on with its exit status.
        EXPECT_TRUE(installed.error().starts_with(c.error_start)) << c.name << ": " << installed.error();
        EXPECT_EQ(read_tree(tree), old_version) << c.name;
        EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"zorvanta-online"}) << c.name;
    }
}

TEST(InstallTree, RefusesAFolderThatIsNotAnInstallTreeOrNotTheUsersToReplace) {
    struct Case {
        const char* name;
        Files files;
        std::string error_end;
    };
    // A shared prefix such as ~/.local holds other programs' files beside ours.
    Files shared_prefix = old_version;
    // Removing the mark from a tree that also holds a foreign file models a shared prefix, which
    // must never be replaced.
    shared_prefix.erase(mark);
    shared_prefix["share/keyrings/login.keyring"] = "someone else's";
    Files mark_as_folder = shared_prefix;
    // Here the mark's path is a folder, which does not count as the mark.
    mark_as_folder[mark + "/x"] = "x";
    const Case cases[] = {
        {"shared prefix", shared_prefix, "is not an install tree: it has no .install-tree mark, so it is not replaced"},
        {"mark that is a folder", mark_as_folder,
         "is not an install tree: it has no .install-tree mark, so it is not replaced"},
        {"no bin folder", {{mark, ""}, {"share/x", "x"}}, "is not an install tree: it has no bin folder"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_tree(dir / "local", c.files);
        auto refused = install_package(archive_of(new_version), dir / "local");
        ASSERT_FALSE(refused) << c.name;
        // Refusals of the target name its path first, and then the reason.
        EXPECT_EQ(refused.error(), (dir / "local").string() + " " + c.error_end) << c.name;
        EXPECT_EQ(read_tree(dir / "local"), c.files) << c.name;
        EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"local"}) << c.name;
    }

    TempDir dir;
    const auto tree = dir / "zorvanta-online";
    write_tree(tree, old_version);
    {
        // While the folder is unwritable, both the check alone and a full install give the same
        // text. Once the scope ends, the check returns the tree's path.
        zelv::peers::UnwritableFolder unwritable(tree);
        const std::string not_writable = "the installed program at " + tree.string() +
                                         " cannot be replaced by this user; an installation made by the system's "
                                         "package manager is updated by it";
        auto checked = replaceable_install_tree(tree);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error(), not_writable);
        auto refused = install_package(archive_of(new_version), tree);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), not_writable);
    }
    EXPECT_EQ(read_tree(tree), old_version);
    EXPECT_EQ(replaceable_install_tree(tree).value(), tree);
}

// A program that an update has moved away still finds the tree it was started from,
// where the new release now is, so a second update replaces that tree again.
TEST(InstallTree, TheRunningProgramsTreeIsTheOneItStartedFrom) {
    TempDir dir;
    const auto tree = dir / "zorvanta-online";
    write_tree(tree, old_version);
    // The peer program is copied into the tree's bin folder, so the tree it reports is the one it
    // runs from.
    std::filesystem::copy_file(ZELV_UPDATE_PEER, tree / "bin" / "update_peer");
    const auto package = dir / "p.tar.gz";
    ASSERT_TRUE(write_tree_archive(package, new_version));
    auto run = zelv::peers::run_captured({(tree / "bin" / "update_peer").string(), package.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The printed path is canonical, so it is compared with the canonical form of the temporary
    // path.
    EXPECT_EQ(run.out, std::filesystem::canonical(tree).string() + "\n");
    EXPECT_EQ(read_tree(tree), new_version);
}

// A killed updater takes its tar with it; what it left beside the tree goes with the
// next update.
TEST(InstallTree, AKilledUpdateTakesItsTarAlongAndTheNextUpdateRemovesWhatItLeft) {
    TempDir dir;
    const auto tree = dir / "zorvanta-online";
    write_tree(tree, old_version);
    const auto package = dir / "p.tar.gz";
    ASSERT_TRUE(write_tree_archive(package, new_version));
    TempDir stand_in;
    const auto pid_file = stand_in / "tar.pid";
    // The tar written into stand_in records its pid in pid_file. Putting stand_in first on PATH
    // makes the updater run it.
    zelv::peers::write_slow_tar(stand_in.path(), pid_file);
    auto updater =
        zelv::peers::ChildProcess::start({.argv = {ZELV_UPDATE_PEER, package.string(), tree.string()},
                                          .env = {{"PATH", stand_in.path().string() + ":" + std::getenv("PATH")}}});
    ASSERT_TRUE(updater) << updater.error();
    // The file may exist before the pid is written, so the wait needs it non-empty.
    ASSERT_TRUE(zelv::peers::wait_until(std::chrono::seconds(20), [&] {
        return std::filesystem::exists(pid_file) && std::filesystem::file_size(pid_file) > 0;
    }));
    pid_t tar = 0;
    std::ifstream(pid_file) >> tar;
    ASSERT_GT(tar, 0);
    ::kill(updater->pid(), SIGKILL);
    ASSERT_TRUE(updater->wait_for_end(std::chrono::seconds(20)));
    // The stand-in would sleep a minute before it unpacked anything more.
    EXPECT_TRUE(zelv::peers::wait_until(std::chrono::seconds(20), [tar] { return zelv::peers::process_ended(tar); }))
        << "tar " << tar << " runs on after its updater was killed";
    EXPECT_EQ(read_tree(tree), old_version);
    // After the kill, the tree, the package and the unremoved scratch folder remain.
    EXPECT_EQ(entries_of(dir.path()).size(), 3u);  // The tree, the package and the scratch folder.

    // Removing the package leaves only what the killed update left beside the tree, so the final
    // check shows that the next install clears it.
    std::filesystem::remove(package);
    auto installed = install_package(archive_of(new_version), tree);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_tree(tree), new_version);
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"zorvanta-online"});
}

}  // namespace
}  // namespace fw
