/*
 * Exercises the shell's save commands and the share-image command. filter_for_suggested_name is
 * tested directly; the rest goes through a started ShellApp, where save_backup_file and
 * save_dialog_file show a save dialog that a test hook answers, decode a base64 payload and write
 * it to the chosen path, while write_share_png needs no dialog and picks its folder from HOME, the
 * user-dirs file and TMPDIR. The SaveCommands fixture records every dialog's options and hands
 * back the path last set by choose(), both under one mutex. The ShareFile fixture points HOME and
 * TMPDIR at fresh folders and unsets XDG_CONFIG_HOME, so each test decides where an image may
 * land. Most tests end by counting folder entries, which proves that no temporary or stray file
 * was left.
 */
#include "src/updates/save_commands.hpp"

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/base64.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/file_size_limit.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/unwritable_folder.hpp"
#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

using nlohmann::json;

// The exact answer of either save command when the dialog returns no path; it is compared whole,
// not by prefix.
constexpr std::string_view cancelled = "Kaydetme işlemi iptal edildi.";

// The cases pin the rules: the filter is named after the text past the last dot of the last path
// component, upper-cased per character with no locale, so "i" gives "I" and "ß" gives "SS". The
// single extension keeps its original case. Backslashes and a trailing slash count as separators.
// There is no filter when that component has no dot, only a leading dot, a trailing dot, or is
// "..", when the dot sits in a folder part only, or when the name is empty.
TEST(FilterForSuggestedName, TakesTheLastComponentsExtensionInUpperCase) {
    struct Case {
        const char* name;
        std::optional<std::pair<std::string, std::string>> filter;  // Name and its one extension.
    };
    const Case cases[] = {
        {"Ekstre-Ali-2025-01-31.pdf", {{"PDF", "pdf"}}},
        {"backup-2025-01-31.dump.gz", {{"GZ", "gz"}}},
        {"Rapor.Pdf", {{"PDF", "Pdf"}}},
        {"liste.i", {{"I", "i"}}},  // Never the Turkish dotted İ.
        {"straße.maß", {{"MASS", "maß"}}},
        {"C:\\belgeler\\rapor.docx", {{"DOCX", "docx"}}},
        {"klasör/notlar.txt/", {{"TXT", "txt"}}},
        {"notlar", std::nullopt},
        {".env", std::nullopt},
        {"rapor.", std::nullopt},
        {"..", std::nullopt},
        {"sürüm.1/notlar", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Each returned filter must carry exactly one extension, which the comparison below checks
        // as a one-element vector.
        auto filter = filter_for_suggested_name(c.name);
        ASSERT_EQ(filter.has_value(), c.filter.has_value()) << c.name;
        if (filter) {
            EXPECT_EQ(filter->name, c.filter->first) << c.name;
            EXPECT_EQ(filter->extensions, std::vector<std::string>{c.filter->second}) << c.name;
        }
    }
}

// Each test gets a fresh shell, a fresh temporary folder and an empty record of dialogs.
class SaveCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook is installed before start(), so it is in place for every command the shell
        // handles. It stores the options it was shown and returns whatever choose() last set, so a
        // nullopt is seen by the command as a cancelled dialog.
        shell.backend().answer_save_dialogs([this](const fw::SaveDialogOptions& options) {
            std::lock_guard lock(mutex);
            shown.push_back(options);
            return chosen;
        });
        shell.start();
    }

    // Returns a copy taken under the lock, so the test compares a stable snapshot while the hook
    // may still append.
    std::vector<fw::SaveDialogOptions> dialogs() {
        std::lock_guard lock(mutex);
        return shown;
    }
    // A path is passed on as its string, and nullopt stays nullopt, which the hook turns into a
    // cancel.
    void choose(std::optional<std::filesystem::path> path) {
        std::lock_guard lock(mutex);
        chosen = path ? std::optional<std::string>(path->string()) : std::nullopt;
    }

    // Only saved files are written here, which is why tests can demand an empty folder or an exact
    // number of entries; the shell's own data goes to data_home instead.
    peers::TempDir dir;
    peers::TempDir data_home;
    shell_test::ScopedEnv xdg_data_home{"XDG_DATA_HOME", data_home.path().string()};
    shell_test::ScopedEnv mode{"ZELV_APP_MODE", "online"};
    // Declared after the environment guards, so XDG_DATA_HOME and the mode are already set when
    // the shell is constructed.
    shell_test::ShellApp shell;
    std::mutex mutex;
    std::vector<fw::SaveDialogOptions> shown;
    std::optional<std::string> chosen;
};

// The backup command always offers its own filter with two extensions, whatever name is suggested;
// the dialog command derives its filter from the suggested name and offers none at all for a name
// without an extension. Either answers with the chosen path as a string.
TEST_F(SaveCommands, WriteTheChosenPathAndAnswerIt) {
    struct Case {
        const char* command;
        std::string suggested;
        std::vector<std::pair<std::string, std::vector<std::string>>> filters;
    };
    const Case cases[] = {
        {"save_backup_file", "backup-2025-01-31.dump.gz", {{"Zorvanta Backup", {"gz", "dump.gz"}}}},
        {"save_backup_file", "notlar", {{"Zorvanta Backup", {"gz", "dump.gz"}}}},
        {"save_dialog_file", "Ekstre-Ali-2025-01-31.pdf", {{"PDF", {"pdf"}}}},
        {"save_dialog_file", "notlar", {}},
    };
    for (const auto& c : cases) {
        // Each case gets its own path, named after the command and the suggestion, so a file from
        // an earlier case cannot satisfy a later one.
        const auto path = dir / (std::string(c.command) + "-" + c.suggested);
        choose(path);
        auto answer = shell.call(c.command, {{"base64Data", "aGVsbG8="}, {"suggestedName", c.suggested}});
        ASSERT_TRUE(answer.ok) << c.command << " " << c.suggested << ": " << answer.raw;
        EXPECT_EQ(answer.value, path.string());
        EXPECT_EQ(peers::file_content(path), "hello");
        // The last recorded dialog is the one this call showed.
        auto options = dialogs().back();
        EXPECT_EQ(options.proposed_name, c.suggested);
        std::vector<std::pair<std::string, std::vector<std::string>>> filters;
        for (const auto& filter : options.filters)
            filters.emplace_back(filter.name, filter.extensions);
        EXPECT_EQ(filters, c.filters) << c.command << " " << c.suggested;
    }
}

// The system's limit for one name is 255 bytes; the file is written under such a name
// whole, through the temporary file beside it.
TEST_F(SaveCommands, SaveUnderNamesUpToTheSystemsLimit) {
    // Both commands are tried with names of 242 bytes and of exactly 255 bytes, the longest one
    // name can be.
    for (const char* command : {"save_backup_file", "save_dialog_file"}) {
        for (std::size_t length : {242, 255}) {
            // The 'k' run is four bytes shorter than the target so that ".pdf" brings it to
            // length, e.g. 251 + 4 = 255.
            const auto name = std::string(length - 4, 'k') + ".pdf";
            const auto path = dir / name;
            choose(path);
            auto answer = shell.call(command, {{"base64Data", "aGVsbG8="}, {"suggestedName", name}});
            EXPECT_TRUE(answer.ok) << command << " " << length << ": " << answer.raw;
            EXPECT_EQ(answer.value, path.string());
            EXPECT_EQ(peers::file_content(path), "hello");
            // One entry means the file itself and no temporary file left beside it.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "a temporary file is left";
            // Removed so that the next iteration again expects exactly one entry.
            std::filesystem::remove(path);
        }
    }
}

// Saving over an existing file replaces its contents and keeps its permissions; saving to a
// symbolic link writes the file it points to and leaves the link in place.
TEST_F(SaveCommands, ReplaceAnExistingFileWholeAndWriteThroughALink) {
    const auto existing = dir / "rapor.pdf";
    // The old contents are longer than the new, so any byte left over from them would show in the
    // content check.
    std::ofstream(existing) << "an older and longer document";
    ::chmod(existing.c_str(), 0640);
    // The group read bit set above must still be there after the replacement, as the permissions
    // check below asserts.
    choose(existing);
    auto replaced = shell.call("save_dialog_file", {{"base64Data", "bmV3"}, {"suggestedName", "rapor.pdf"}});
    ASSERT_TRUE(replaced.ok) << replaced.raw;
    EXPECT_EQ(peers::file_content(existing), "new");
    EXPECT_EQ(std::filesystem::status(existing).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);

    // The link points at the same file, so the second save must reach rapor.pdf through it.
    const auto link = dir / "link.pdf";
    std::filesystem::create_symlink(existing, link);
    choose(link);
    auto through = shell.call("save_dialog_file", {{"base64Data", ""}, {"suggestedName", "link.pdf"}});
    ASSERT_TRUE(through.ok) << through.raw;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(peers::file_content(existing), "");  // An empty payload writes an empty file.

    // Nothing but the two files and the link: no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// Each case must fail with the exact text and show an exact number of dialogs. Bad base64, a NUL
// in the name and a missing argument are refused before any dialog; a cancel shows one dialog; a
// folder that does not exist shows the dialog and then fails on the write. The final check proves
// that no case left any file.
TEST_F(SaveCommands, RefuseWithoutWritingWhenCancelledOrGivenBadBytes) {
    struct Case {
        const char* command;
        json args;
        std::optional<std::filesystem::path> chosen;
        std::string error;
        std::size_t dialogs;
    };
    // The folder "yok" is never created, so the write must fail with "No such file or directory".
    const auto missing_folder = dir / "yok" / "a.pdf";
    const Case cases[] = {
        {"save_dialog_file", {{"base64Data", "aGk="}, {"suggestedName", "a.pdf"}}, std::nullopt, std::string(cancelled), 1},
        {"save_backup_file", {{"base64Data", "aGk="}, {"suggestedName", "a.gz"}}, std::nullopt, std::string(cancelled), 1},
        {"save_dialog_file", {{"base64Data", "aGk"}, {"suggestedName", "a.pdf"}}, dir / "x",
         "base64 decode failed: Invalid padding", 0},
        {"save_backup_file", {{"base64Data", "aG\nk="}, {"suggestedName", "a.gz"}}, dir / "x",
         "base64 decode failed: Invalid symbol 10, offset 2.", 0},
        {"save_dialog_file", {{"base64Data", "aGk="}, {"suggestedName", "a.pdf"}}, missing_folder,
         "file write failed: No such file or directory (os error 2)", 1},
        // No file can be named with a NUL, and the dialog would propose the name cut short.
        {"save_dialog_file", {{"base64Data", "aGk="}, {"suggestedName", std::string("a\0.pdf", 6)}}, dir / "a",
         "file write failed: Invalid argument (os error 22)", 0},
        {"save_backup_file", {{"base64Data", "aGk="}, {"suggestedName", std::string("yedek\0.gz", 9)}}, dir / "yedek",
         "file write failed: Invalid argument (os error 22)", 0},
        {"save_dialog_file", {{"base64Data", "aGk="}}, dir / "x",
         "invalid args `suggestedName` for command `save_dialog_file`: command save_dialog_file missing required key "
         "suggestedName",
         0},
    };
    for (const auto& c : cases) {
        choose(c.chosen);
        // Dialogs accumulate over the whole test, so each case counts only those its own call
        // added.
        const auto before = dialogs().size();
        auto answer = shell.call(c.command, c.args);
        EXPECT_FALSE(answer.ok) << c.command << " " << c.args;
        EXPECT_EQ(answer.value, c.error) << c.args;
        EXPECT_EQ(dialogs().size() - before, c.dialogs) << c.args;
    }
    // Not even a temporary file survived a failed case.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// HOME and TMPDIR go to fresh folders and XDG_CONFIG_HOME is removed from the environment, so no
// user-dirs file from the machine running the tests can redirect the image.
class ShareFile : public ::testing::Test {
protected:
    peers::TempDir home;
    peers::TempDir temp;
    peers::TempDir data_home;
    shell_test::ScopedEnv xdg_data_home{"XDG_DATA_HOME", data_home.path().string()};
    shell_test::ScopedEnv mode{"ZELV_APP_MODE", "online"};
    shell_test::ScopedEnv home_env{"HOME", home.path().string()};
    shell_test::ScopedEnv config_env{"XDG_CONFIG_HOME", std::nullopt};
    shell_test::ScopedEnv temp_env{"TMPDIR", temp.path().string()};
};

// A plain name is written into ~/Downloads and the answer is the full path. Names with a slash, a
// backslash or a drive prefix, ".", ".." and the empty name are each refused with the same
// "invalid file name " opening.
TEST_F(ShareFile, WritesPlainNamesIntoDownloads) {
    std::filesystem::create_directory(home / "Downloads");
    shell_test::ShellApp shell;
    shell.start();
    auto answer = shell.call("write_share_png", {{"base64Data", "iVBORw=="}, {"filename", "paylaş.png"}});
    ASSERT_TRUE(answer.ok) << answer.raw;
    EXPECT_EQ(answer.value, (home / "Downloads" / "paylaş.png").string());
    EXPECT_EQ(peers::file_content(home / "Downloads" / "paylaş.png"), "\x89PNG");

    // These are sent after the successful write, so the entry count below shows that none of them
    // added a file.
    for (const char* name : {"a/b.png", "C:x.png", "..", ".", "", "a\\b.png"}) {
        auto refused = shell.call("write_share_png", {{"base64Data", "iVBORw=="}, {"filename", name}});
        EXPECT_FALSE(refused.ok) << name;
        EXPECT_TRUE(refused.value.get<std::string>().starts_with("invalid file name ")) << refused.raw;
    }
    // Only the one image is in Downloads, and the temporary folder stayed empty.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "Downloads"), {}), 1);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    // A bad character in the payload is reported with the character and its offset; here it is the
    // "-".
    auto bad_bytes = shell.call("write_share_png", {{"base64Data", "iVBO-w=="}, {"filename", "a.png"}});
    EXPECT_EQ(bad_bytes.value, "base64 decode failed: Invalid symbol 45, offset 4.");
}

// Where a share image lands: in the Downloads folder under exactly the name given, else
// (no folder at all) in the temporary folder, and nowhere else.
TEST_F(ShareFile, LandsUnderItsNameInDownloadsOrTheTemporaryFolderOnly) {
    // Nowhere means the call must fail, leave no file and report an exact error.
    enum class Lands { Downloads, Temp, Nowhere };
    struct Case {
        const char* what;
        std::string filename;
        // Selects which folder the case expects the image to reach: İndirilenler through the
        // user-dirs entry, or ~/Downloads without one.
        bool user_dirs_entry;  // user-dirs.dirs names $HOME/İndirilenler; else ~/Downloads is the folder.
        bool folder_exists;
        bool link_at_name;  // A link at the name, to a file outside the folder.
        Lands lands;
        std::string error;
    };
    // Names of 242 and 255 bytes land, and one of 256 fails with ENAMETOOLONG. A link at the name
    // is refused with ELOOP, not followed. Without an entry or a Downloads folder the image goes
    // to TMPDIR. An entry that names a missing folder fails with ENOENT, with no fallback to
    // TMPDIR.
    const Case cases[] = {
        {"a NUL", std::string("a\0.png", 6), false, true, false, Lands::Nowhere,
         "invalid file name \"a\\x00.png\": a plain file name without folders or drive is required"},
        {"242 bytes", std::string(238, 'k') + ".png", false, true, false, Lands::Downloads, ""},
        {"255 bytes", std::string(251, 'k') + ".png", true, true, false, Lands::Downloads, ""},
        {"256 bytes", std::string(252, 'k') + ".png", false, true, false, Lands::Nowhere,
         "file write failed: File name too long (os error 36)"},
        {"a link at the name", "share.png", false, true, true, Lands::Nowhere,
         "file write failed: Too many levels of symbolic links (os error 40)"},
        {"a link in a named folder", "share.png", true, true, true, Lands::Nowhere,
         "file write failed: Too many levels of symbolic links (os error 40)"},
        {"no entry and no ~/Downloads", "share.png", false, false, false, Lands::Temp, ""},
        {"an entry naming a missing folder", "share.png", true, false, false, Lands::Nowhere,
         "file write failed: No such file or directory (os error 2)"},
        {"an entry naming a folder", "paylaş.png", true, true, false, Lands::Downloads, ""},
    };
    // Every case gets its own HOME, TMPDIR and config folder, set before the shell is started.
    for (const auto& c : cases) {
        peers::TempDir case_home;
        peers::TempDir case_temp;
        shell_test::ScopedEnv case_home_env{"HOME", case_home.path().string()};
        shell_test::ScopedEnv case_temp_env{"TMPDIR", case_temp.path().string()};
        shell_test::ScopedEnv case_config_env{"XDG_CONFIG_HOME", (case_home / ".config").string()};
        std::filesystem::create_directory(case_home / ".config");
        // The user-dirs file always holds a desktop entry, so the download entry is the only thing
        // that differs between cases.
        std::ofstream(case_home / ".config" / "user-dirs.dirs")
            << "XDG_DESKTOP_DIR=\"$HOME/Masaüstü\"\n"
            << (c.user_dirs_entry ? "XDG_DOWNLOAD_DIR=\"$HOME/İndirilenler\"\n" : "");
        const auto downloads = case_home / (c.user_dirs_entry ? "İndirilenler" : "Downloads");
        const auto outside = case_home / "outside.png";
        peers::write_file_text(outside, "kept");
        std::ptrdiff_t downloads_before = 0;
        // The file "a" is what a name cut short at its NUL would reach, so its content check
        // proves the name was not truncated.
        if (c.folder_exists) {
            std::filesystem::create_directory(downloads);
            // The file that a name cut at a NUL would replace.
            peers::write_file_text(downloads / "a", "kept");
            ++downloads_before;
        }
        // Both link cases also set folder_exists, so the folder is there to hold the link.
        if (c.link_at_name) {
            std::filesystem::create_symlink(outside, downloads / c.filename);
            ++downloads_before;
        }
        shell_test::ShellApp shell;
        shell.start();

        auto answer = shell.call("write_share_png", {{"base64Data", "iVBORw=="}, {"filename", c.filename}});
        // Only used when the case lands; for Nowhere the error text is checked instead.
        const auto landed = (c.lands == Lands::Temp ? case_temp.path() : downloads) / c.filename;
        if (c.lands == Lands::Nowhere) {
            EXPECT_FALSE(answer.ok) << c.what;
            EXPECT_EQ(answer.value, c.error) << c.what;
        } else {
            EXPECT_TRUE(answer.ok) << c.what << ": " << answer.raw;
            EXPECT_EQ(answer.value, landed.string()) << c.what;
            EXPECT_EQ(peers::file_content(landed), "\x89PNG") << c.what;
        }
        // The file outside the folder must be untouched in every case, links included.
        EXPECT_EQ(peers::file_content(outside), "kept") << c.what;
        // The command never creates the folder it writes into.
        EXPECT_EQ(std::filesystem::exists(downloads), c.folder_exists) << c.what << ": the folder was created";
        if (c.folder_exists) {
            EXPECT_EQ(peers::file_content(downloads / "a"), "kept") << c.what;
            // The folder gains exactly one entry, and only when the image lands there.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(downloads), {}),
                      downloads_before + (c.lands == Lands::Downloads ? 1 : 0))
                << c.what;
        }
        // The temporary folder gets the image only in the fallback case.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(case_temp.path()), {}), c.lands == Lands::Temp ? 1 : 0)
            << c.what;
    }
}

// With HOME unset there is no Downloads folder, so the image goes to TMPDIR. A link already
// sitting at the requested name there is refused with ELOOP, and the file it points to stays
// unchanged.
TEST_F(ShareFile, FallsBackToTheTemporaryFolderWithoutFollowingLinks) {
    shell_test::ScopedEnv no_home{"HOME", std::nullopt};
    shell_test::ShellApp shell;
    shell.start();
    auto answer = shell.call("write_share_png", {{"base64Data", "iVBORw=="}, {"filename", "share.png"}});
    ASSERT_TRUE(answer.ok) << answer.raw;
    EXPECT_EQ(answer.value, (temp / "share.png").string());
    EXPECT_EQ(peers::file_content(temp / "share.png"), "\x89PNG");

    // Someone else's link in the shared folder is not written through.
    std::ofstream(temp / "victim") << "kept";
    // The link is named exactly as the next request asks, so following it would overwrite
    // "victim".
    std::filesystem::create_symlink(temp / "victim", temp / "planted.png");
    auto refused = shell.call("write_share_png", {{"base64Data", "iVBORw=="}, {"filename", "planted.png"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "file write failed: Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(peers::file_content(temp / "victim"), "kept");
}

// A share image that cannot be written whole, in the temporary folder or in one that
// takes no new file: the earlier image keeps every byte, and a new name stays free.
TEST_F(ShareFile, AFailedWriteKeepsTheEarlierImageAndLeavesNoNewOne) {
    // HOME is unset so that every write goes to the temporary folder.
    shell_test::ScopedEnv no_home{"HOME", std::nullopt};
    const std::string earlier = "an earlier share image";
    // The payload is 3 × 4096 bytes, three times the file size limit set below, so no write of it
    // can complete.
    const auto larger = fw::encode_base64(std::vector<std::uint8_t>(3 * 4096, 'n'));
    shell_test::ShellApp shell;
    shell.start();
    // The second round makes the temporary folder refuse new entries as well; both rounds expect
    // the same results.
    for (const bool folder_writable : {true, false}) {
        // Written again each round, so the second round starts from the original text.
        peers::write_file_text(temp / "earlier.png", earlier);
        std::optional<peers::UnwritableFolder> unwritable;
        if (!folder_writable)
            unwritable.emplace(temp.path());
        shell_test::Answer rewritten;
        shell_test::Answer created;
        {
            // The size limit holds only inside this block, so the later reads and the next round
            // are not affected.
            peers::FileSizeLimit limit(4096);
            rewritten = shell.call("write_share_png", {{"base64Data", larger}, {"filename", "earlier.png"}});
            created = shell.call("write_share_png", {{"base64Data", larger}, {"filename", "new.png"}});
        }
        // Rewriting the earlier image fails with EFBIG, and its content check shows every old byte
        // is kept.
        EXPECT_FALSE(rewritten.ok) << rewritten.raw;
        EXPECT_EQ(rewritten.value, "file write failed: File too large (os error 27)");
        EXPECT_EQ(peers::file_content(temp / "earlier.png"), earlier) << folder_writable;
        EXPECT_FALSE(created.ok) << created.raw;
        // Only earlier.png remains: the failed new image left neither a file nor a temporary one.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1) << folder_writable;
    }
}

}  // namespace
}  // namespace zelv
