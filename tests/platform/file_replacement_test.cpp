/*
 * Tests replace_file_whole and write_shared_folder_file against real files in temporary folders.
 * They check the resulting permission bits, writing through symbolic links, failure texts built
 * from the system's error strings, and what remains after a file size limit cuts a write short. An
 * unwritable folder forces the rewrite in place, and the shared-folder writer is tried against
 * links, FIFOs, files of another owner and folders planted at its path. `entries` counts the
 * folder's entries to show that no temporary file is left behind.
 */
#include "src/platform/file_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/peers/file_content.hpp"
#include "tests/peers/file_size_limit.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/unwritable_folder.hpp"

namespace zelv::platform {
namespace {

// Three bytes that read back as the text "new".
const std::vector<std::uint8_t> bytes{'n', 'e', 'w'};

mode_t permission_bits(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // 07777 keeps the setuid, setgid, sticky and rwx bits and drops the file-type bits of st_mode.
    return status.st_mode & 07777;
}

std::size_t entries(const std::filesystem::path& dir) {
    // Counts entries one level deep, hidden ones included, so a leftover temporary file raises the
    // count.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(ReplaceFileWhole, GivesTheAskedBitsOrKeepsThoseOfTheReplacedFile) {
    struct Case {
        std::optional<mode_t> existing;  // None: no file there before.
        std::optional<mode_t> asked;     // None: keep the replaced file's bits.
        mode_t expected;
    };
    // Setting the umask to 022 makes 0644 the predictable mode for a new file with no asked bits.
    const mode_t umask_bits = ::umask(022);
    // 0640 and 0604 differ from the 0644 a new file gets, so they show that the old mode was
    // copied rather than defaulted; asked bits win over an existing file's mode.
    const Case cases[] = {
        {0640, std::nullopt, 0640},
        {0604, std::nullopt, 0604},
        {std::nullopt, std::nullopt, 0644},
        {0644, 0600, 0600},
        {std::nullopt, 0600, 0600},
    };
    for (const auto& c : cases) {
        zelv::peers::TempDir dir;
        const auto path = dir / "file";
        if (c.existing) {
            // Longer than "new", so any leftover tail would show in the content check.
            zelv::peers::write_file_text(path, "an older and longer text");
            ::chmod(path.c_str(), *c.existing);
        }
        auto written = c.asked ? replace_file_whole(path, bytes, *c.asked)
                               : replace_file_whole(path, bytes, LinkAtPath::WriteThrough);
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(peers::file_content(path), "new");
        EXPECT_EQ(permission_bits(path), c.expected) << std::oct << c.existing.value_or(0) << " " << c.expected;
        EXPECT_EQ(entries(dir.path()), 1u) << "a temporary file is left";
    }
    ::umask(umask_bits);
}

TEST(ReplaceFileWhole, WritesThroughALinkAndKeepsIt) {
    zelv::peers::TempDir dir;
    const auto target = dir / "target";
    const auto link = dir / "link";
    zelv::peers::write_file_text(target, "old");
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(replace_file_whole(link, bytes, 0600));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(peers::file_content(target), "new");
    EXPECT_EQ(permission_bits(target), 0600u);
    // Only the target and the link remain: nothing temporary was left in the folder.
    EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(ReplaceFileWhole, FailsWithTheSystemsTextWhenTheFolderIsMissing) {
    zelv::peers::TempDir dir;
    auto written = replace_file_whole(dir / "missing" / "file", bytes, 0600);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
}

// The writers whose files are replaced in their own folder or in a shared one.
struct Writer {
    const char* name;
    std::function<fw::Status(const std::filesystem::path&, std::span<const std::uint8_t>)> write;
};
// Both writers run through the same failure and in-place tests below; the whole-file writer is
// given LinkAtPath::Refuse.
const Writer writers[] = {
    {"whole", [](const auto& path, auto content) { return replace_file_whole(path, content, LinkAtPath::Refuse); }},
    {"shared", [](const auto& path, auto content) { return write_shared_folder_file(path, content); }},
};

// Writes that fail part way, as on a full disk: the earlier file keeps every byte, and
// nothing of the new one is anywhere, also where the folder takes no new file and the
// file is rewritten in place.
TEST(ReplaceFileWhole, AFailedWriteKeepsTheEarlierFileAndLeavesNothingOfTheNewOne) {
    const std::string earlier = "an earlier share image";
    // 12288 bytes against a 4096-byte limit, so the write fails part way rather than before it
    // starts.
    const std::vector<std::uint8_t> larger(3 * 4096, 'n');
    for (const auto& writer : writers) {
        for (const bool folder_writable : {true, false}) {
            for (const bool file_there : {true, false}) {
                const auto what = std::string(writer.name) + (folder_writable ? " writable" : " unwritable") +
                                  (file_there ? " existing" : " new");
                zelv::peers::TempDir dir;
                const auto path = dir / "share.png";
                if (file_there)
                    zelv::peers::write_file_text(path, earlier);
                std::optional<zelv::peers::UnwritableFolder> unwritable;
                if (!folder_writable)
                    unwritable.emplace(dir.path());
                fw::Status written = fw::ok();
                {
                    // The block ends the limit object's lifetime before the checks run.
                    zelv::peers::FileSizeLimit limit(4096);
                    written = writer.write(path, larger);
                }
                ASSERT_FALSE(written) << what;
                // A new file must leave nothing behind, and an existing one must stay the only
                // entry, in writable and unwritable folders alike.
                EXPECT_EQ(entries(dir.path()), file_there ? 1u : 0u) << what;
                if (file_there) {
                    EXPECT_EQ(written.error(), "File too large (os error 27)") << what;
                    const auto content = peers::file_content(path);
                    // Compared with == rather than EXPECT_EQ, so a failure prints only the size
                    // and not up to 12 KB of content.
                    EXPECT_TRUE(content == earlier) << what << ": " << content.size() << " bytes";
                }
            }
        }
    }
}

// Where the folder takes no new file, the file there is rewritten in place to exactly
// the new bytes, shorter or longer.
TEST(ReplaceFileWhole, RewritesInPlaceWhereTheFolderTakesNoNewFile) {
    for (const auto& writer : writers) {
        zelv::peers::TempDir dir;
        const auto path = dir / "share.png";
        zelv::peers::write_file_text(path, "an earlier share image");
        ::chmod(path.c_str(), 0640);
        zelv::peers::UnwritableFolder unwritable(dir.path());
        // Shorter, then longer, then empty, one after another on the same file, so each write must
        // also cut off whatever the previous one left.
        for (const std::string text : {"short", "a new share image, longer than the earlier one", ""}) {
            auto written =
                writer.write(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            ASSERT_TRUE(written) << writer.name << ": " << written.error();
            EXPECT_EQ(peers::file_content(path), text) << writer.name;
        }
        EXPECT_EQ(permission_bits(path), 0640u) << writer.name;
    }
}

TEST(WriteSharedFolderFile, CreatesThenReplacesOwnFile) {
    zelv::peers::TempDir dir;
    const auto path = dir / "dump.bin";
    ASSERT_TRUE(write_shared_folder_file(path, std::vector<std::uint8_t>(100, 'x')));
    ASSERT_TRUE(write_shared_folder_file(path, bytes));
    EXPECT_EQ(peers::file_content(path), "new");
    // The mask drops the setuid, setgid and sticky bits; a file this writer creates is readable
    // and writable by its owner alone.
    EXPECT_EQ(permission_bits(path) & 0777, 0600u);
}

TEST(WriteSharedFolderFile, RefusesWhatSomeoneElsePlantedAndLeavesItAlone) {
    zelv::peers::TempDir dir;
    const auto path = dir / "dump.bin";
    const auto victim = dir / "victim";
    std::ofstream(victim) << "keep";

    // Each planted object is tried in turn and removed before the next one; a link pointing at the
    // victim must not be followed.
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
    // Ownership moves to another uid while the content stays "keep", which must survive unchanged.
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);  // The tests run as root.
    written = write_shared_folder_file(path, bytes);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "file belongs to another user");
    EXPECT_EQ(peers::file_content(path), "keep");
    std::filesystem::remove(path);

    std::filesystem::create_directory(path);
    written = write_shared_folder_file(path, bytes);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Is a directory (os error 21)");

    // None of the four refusals wrote through to the file the link pointed at.
    EXPECT_EQ(peers::file_content(victim), "keep");
}

TEST(WriteSharedFolderFile, FifoWithAReaderIsStillRefused) {
    zelv::peers::TempDir dir;
    const auto path = dir / "dump.bin";
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    // A non-blocking reader keeps the FIFO open, so opening it for writing no longer fails by
    // itself, and the writer's own check of the file type must refuse it.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto written = write_shared_folder_file(path, bytes);
    ::close(reader);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "not a regular file");
}

}  // namespace
}  // namespace zelv::platform
