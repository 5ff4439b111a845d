// google_token.json as the local API service finds it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "src/google_auth/token_store.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"

namespace zelv {
namespace {

using namespace std::chrono;

// A fixed instant at noon on the system clock, so expiry texts are predictable.
constexpr TokenTime noon = sys_days(2025y / June / 1) + 12h;

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
mode_t permission_bits(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

// Counts only the direct entries of dir, not those inside subfolders.
std::size_t entries_in(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(StoreDriveToken, WritesTheFourMembersOwnerOnlyAndReplacesTheFileWhole) {
    peers::TempDir dir;
    const auto app_data_dir = dir / "removed" / "com.zorvanta.desktop.test";  // Created again on the way.
    // The expiry is the store time plus expires_in, so noon + 500 ms + 3599 s gives 12:59:59.500.
    // The second store, at exactly noon, shows that the milliseconds are printed only when
    // nonzero.
    ASSERT_TRUE(store_drive_token({"ya29.first", "Bearer", "", 3599}, app_data_dir, noon + 500ms));
    const auto file = app_data_dir / "google_token.json";
    EXPECT_EQ(peers::file_content(file),
              R"({"access_token":"ya29.first","token_type":"Bearer","refresh_token":"","expiry":"2025-06-01T12:59:59.500+00:00"})");
    // 0600 lets only the owner read and write the token.
    EXPECT_EQ(permission_bits(file), 0600u);

    ASSERT_TRUE(store_drive_token({"ya29.second", "bearer", "1//r", 0}, app_data_dir, noon));
    EXPECT_EQ(peers::file_content(file),
              R"({"access_token":"ya29.second","token_type":"bearer","refresh_token":"1//r","expiry":"2025-06-01T12:00:00+00:00"})");
    EXPECT_EQ(permission_bits(file), 0600u);
    EXPECT_EQ(entries_in(app_data_dir), 1u);  // No temporary file stays behind.
}

TEST(StoreDriveToken, AFailedStoreKeepsTheEarlierToken) {
    peers::TempDir dir;
    ASSERT_TRUE(store_drive_token({"kept", "Bearer", "", 60}, dir.path(), noon));
    const std::string earlier = peers::file_content(dir / "google_token.json");

    // UINT64_MAX seconds cannot become an expiry time, so the store fails before writing and the
    // earlier file stays byte for byte.
    auto too_late = store_drive_token({"new", "Bearer", "", UINT64_MAX}, dir.path(), noon);
    ASSERT_FALSE(too_late);
    EXPECT_EQ(too_late.error(), "Token süresi tarih olarak gösterilemiyor: expires_in 18446744073709551615");
    EXPECT_EQ(peers::file_content(dir / "google_token.json"), earlier);

    // Byte 0xFF is not valid UTF-8 and fails serialisation, again leaving the earlier file
    // untouched.
    auto not_utf8 = store_drive_token({"\xff", "Bearer", "", 60}, dir.path(), noon);
    ASSERT_FALSE(not_utf8);
    EXPECT_TRUE(not_utf8.error().starts_with("Token serileştirilemedi: ")) << not_utf8.error();
    EXPECT_EQ(peers::file_content(dir / "google_token.json"), earlier);
}

TEST(StoreDriveToken, ReportsTheDirectoryAndTheFileItCannotWrite) {
    peers::TempDir dir;
    std::ofstream(dir / "plain-file") << "x";
    // The folder path runs through a plain file, so creating it fails with the system's message
    // and error number.
    auto no_dir = store_drive_token({"a", "Bearer", "", 1}, dir / "plain-file" / "app", noon);
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error(), "Token dizini oluşturulamadı: Not a directory (os error 20)");

    // A directory in the file's place cannot be renamed over.
    std::filesystem::create_directories(dir / "app" / "google_token.json" / "inside");
    auto no_file = store_drive_token({"a", "Bearer", "", 1}, dir / "app", noon);
    ASSERT_FALSE(no_file);
    EXPECT_EQ(no_file.error(), "Token dosyası yazılamadı (" + (dir / "app" / "google_token.json").string() +
                                   "): Is a directory (os error 21)");
    // Only the blocking directory remains in app; no temporary file is left from the failed store.
    EXPECT_EQ(entries_in(dir / "app"), 1u);
}

}  // namespace
}  // namespace zelv
