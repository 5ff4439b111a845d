/*
 * Exercises write_shared_folder_file, which writes bytes to a path only when nothing is there yet
 * or a regular file owned by the running user is. Each refusal returns either the system's error
 * text or the function's own text, and it leaves the thing at the path, and the file any link
 * points to, unchanged.
 */
#include "src/platform/file_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"

namespace zelv::platform {
namespace {

const std::vector<std::uint8_t> bytes{'n', 'e', 'w'};

TEST(WriteSharedFolderFile, CreatesThenReplacesOwnFile) {
    zelv::peers::TempDir dir;
    const auto path = dir / "dump.bin";
    ASSERT_TRUE(write_shared_folder_file(path, std::vector<std::uint8_t>(100, 'x')));
    // Writing 3 bytes over the 100 written first must leave exactly "new", so no old content
    // survives past the new end. The file ends with mode 0600 whatever the process umask would
    // give.
    ASSERT_TRUE(write_shared_folder_file(path, bytes));
    EXPECT_EQ(peers::file_content(path), "new");
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(WriteSharedFolderFile, RefusesWhatSomeoneElsePlantedAndLeavesItAlone) {
    zelv::peers::TempDir dir;
    const auto path = dir / "dump.bin";
    const auto victim = dir / "victim";
    std::ofstream(victim) << "keep";

    // A symbolic link at the path is not followed: the write fails with the link-loop error, and
    // the final check still reads "keep" from victim.
    std::filesystem::create_symlink(victim, path);
    auto written = write_shared_folder_file(path, bytes);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Too many levels of symbolic links (os error 40)");
    std::filesystem::remove(path);

    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    written = write_shared_folder_file(path, bytes);
    ASSERT_FALSE(written);
    // No reader on the FIFO: the non-blocking open itself is refused.
    EXPECT_EQ(written.error(), "No such device or address (os error 6)");
    std::filesystem::remove(path);

    std::filesystem::copy_file(victim, path);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);  // The tests run as root.
    // The ownership check refuses the copy before anything is written, so it still reads "keep"
    // afterwards.
    written = write_shared_folder_file(path, bytes);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "file belongs to another user");
    EXPECT_EQ(peers::file_content(path), "keep");
    std::filesystem::remove(path);

    std::filesystem::create_directory(path);
    written = write_shared_folder_file(path, bytes);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Is a directory (os error 21)");

    EXPECT_EQ(peers::file_content(victim), "keep");
}

TEST(WriteSharedFolderFile, FifoWithAReaderIsStillRefused) {
    zelv::peers::TempDir dir;
    const auto path = dir / "dump.bin";
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    // With a reader holding the FIFO open, the non-blocking open for writing succeeds. So here it
    // is the later check of the file's type that refuses it.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto written = write_shared_folder_file(path, bytes);
    ::close(reader);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "not a regular file");
}

}  // namespace
}  // namespace zelv::platform
