/*
 * Checks the owner-only folder and file helpers in a scratch folder: folders are made along a
 * path, a log file is opened for appending and written, and bytes that a size limit cuts short are
 * left out whole. Each test makes its own TempDir, so no state is shared between tests, and file
 * modes are read back as octal numbers.
 */
#include "framework/os/file_writes.hpp"

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "framework/os/os_error.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/file_size_limit.hpp"
#include "tests/peers/temp_dir.hpp"

namespace fw {
namespace {

namespace fs = std::filesystem;
using zelv::peers::file_content;
using zelv::peers::file_mode;
using zelv::peers::TempDir;

TEST(OwnerOnlyDirs, EveryMissingFolderIsTheOwnersAloneAndThoseThereKeepTheirMode) {
    TempDir dir;
    fs::create_directories(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    // Only the two missing levels, app and logs, are made, so shared keeps the 0755 set above
    // while each new folder gets 0700.
    ASSERT_TRUE(create_owner_only_dirs(dir / "shared" / "app" / "logs"));
    EXPECT_EQ(file_mode(dir / "shared"), 0755u);
    EXPECT_EQ(file_mode(dir / "shared" / "app"), 0700u);
    EXPECT_EQ(file_mode(dir / "shared" / "app" / "logs"), 0700u);
    // Once more: nothing to do.
    EXPECT_TRUE(create_owner_only_dirs(dir / "shared" / "app" / "logs"));
    // A trailing slash names the same folder, which already exists, so this call must succeed too.
    EXPECT_TRUE(create_owner_only_dirs(dir / "shared" / "app" / "logs/"));
}

TEST(OwnerOnlyDirs, AFileInTheWayIsTheSystemsError) {
    TempDir dir;
    zelv::peers::write_file_text(dir / "file", "x");
    const struct {
        fs::path dir;
        int error;
    } cases[] = {{dir / "file", ENOTDIR}, {dir / "file" / "below", ENOTDIR}};
    for (const auto& test : cases) {
        auto created = create_owner_only_dirs(test.dir);
        ASSERT_FALSE(created) << test.dir;
        EXPECT_EQ(created.error(), os_error_text(test.error));
    }
}

TEST(OpenForAppend, ANewFileIsTheOwnersAloneAndAnOldOneKeepsItsModeAndBytes) {
    TempDir dir;
    {
        // No file exists yet, so this open creates it, and the test expects 0600 for it.
        auto file = open_for_append(dir / "new.log");
        ASSERT_TRUE(file);
        ASSERT_TRUE(write_all(file.get(), "one\n"));
    }
    EXPECT_EQ(file_mode(dir / "new.log"), 0600u);

    zelv::peers::write_file_text(dir / "old.log", "before\n");
    fs::permissions(dir / "old.log", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    {
        auto file = open_for_append(dir / "old.log");
        ASSERT_TRUE(file);
        ASSERT_TRUE(write_all(file.get(), "after\n"));
    }
    // The old file keeps the 0640 it had before the open, unlike a new one, and its bytes stay
    // ahead of the appended line.
    EXPECT_EQ(file_mode(dir / "old.log"), 0640u);
    EXPECT_EQ(file_content(dir / "old.log"), "before\nafter\n");

    // errno is cleared first, so the check below sees only what this failed open set, ENOENT for
    // the missing folder.
    errno = 0;
    EXPECT_FALSE(open_for_append(dir / "missing" / "x.log"));
    EXPECT_EQ(errno, ENOENT);
}

// A write past the file size limit falls short as one onto a full disk does: what got
// in is cut off again, and once there is room the next bytes follow the earlier ones.
TEST(AppendWhole, BytesThatMeetTheLimitAreLeftOutWholeAndTheNextFollowWhatWasThere) {
    TempDir dir;
    auto file = open_for_append(dir / "x.log");
    ASSERT_TRUE(file);
    ASSERT_TRUE(append_whole(file.get(), "first\n"));
    {
        // The 64-byte limit holds only inside this block; 6 bytes already there plus the 101
        // appended pass it, so append_whole fails with EFBIG and the file stays at its first six
        // bytes.
        zelv::peers::FileSizeLimit limit(64);
        auto appended = append_whole(file.get(), std::string(100, 'x') + "\n");
        ASSERT_FALSE(appended);
        EXPECT_EQ(appended.error(), os_error_text(EFBIG));
        EXPECT_EQ(file_content(dir / "x.log"), "first\n");
    }
    // With the limit gone, the next line lands right after the first one, with no x bytes between.
    ASSERT_TRUE(append_whole(file.get(), "next\n"));
    EXPECT_EQ(file_content(dir / "x.log"), "first\nnext\n");
}

}  // namespace
}  // namespace fw
