#include "src/platform/file_replacement.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"

namespace zelv::platform {
namespace {

const std::vector<std::uint8_t> bytes{'n', 'e', 'w'};

mode_t permission_bits(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::size_t entries(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(ReplaceFileWhole, GivesTheAskedBitsOrKeepsThoseOfTheReplacedFile) {
    struct Case {
        std::optional<mode_t> existing;  // None: no file there before.
        std::optional<mode_t> asked;     // None: keep the replaced file's bits.
        mode_t expected;
    };
    const mode_t umask_bits = ::umask(022);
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
    EXPECT_EQ(entries(dir.path()), 2u);
}

TEST(ReplaceFileWhole, FailsWithTheSystemsTextWhenTheFolderIsMissing) {
    zelv::peers::TempDir dir;
    auto written = replace_file_whole(dir / "missing" / "file", bytes, 0600);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zelv::platform
