/*
 * Checks how the base folders are found from the environment: TMPDIR for Temp, the XDG variables
 * with fallbacks under HOME, the Download entry of user-dirs.dirs, the per-app data and log
 * folders, and the resource folder beside the built program. Each case sets or unsets variables
 * through ScopedEnv, which puts them back when it leaves scope, so every loop pass starts from the
 * test's own settings. Folders come back as results holding a path or an error text.
 */
#include "framework/os/folders.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/peers/scoped_env.hpp"
#include "tests/peers/temp_dir.hpp"

namespace fw {
namespace {

using zelv::peers::ScopedEnv;
using zelv::peers::TempDir;

TEST(ResolveTempDir, AbsoluteTmpdirElseTmp) {
    struct Case {
        std::optional<std::string> tmpdir;
        std::filesystem::path expected;
    };
    // Only an absolute TMPDIR counts; an empty, unset or relative one falls back to /tmp.
    const Case cases[] = {
        {"/var/tmp/zelv", "/var/tmp/zelv"},
        {"", "/tmp"},
        {std::nullopt, "/tmp"},
        {"relative/tmp", "/tmp"},
    };
    for (const auto& test : cases) {
        ScopedEnv tmpdir("TMPDIR", test.tmpdir);
        EXPECT_EQ(resolve_temp_dir(), test.expected) << test.tmpdir.value_or("(unset)");
        // base_folder(Temp) must give the same path as resolve_temp_dir in every case.
        EXPECT_EQ(*base_folder(BaseFolder::Temp), test.expected);
    }
}

TEST(BaseFolder, XdgVariableWhenAbsoluteElseUnderHome) {
    ScopedEnv home("HOME", "/home/kasa");
    struct Case {
        BaseFolder folder;
        const char* variable;
        std::filesystem::path fallback;
    };
    // Data and LocalData both read XDG_DATA_HOME, and so share one fallback.
    const Case cases[] = {
        {BaseFolder::Data, "XDG_DATA_HOME", "/home/kasa/.local/share"},
        {BaseFolder::LocalData, "XDG_DATA_HOME", "/home/kasa/.local/share"},
        {BaseFolder::State, "XDG_STATE_HOME", "/home/kasa/.local/state"},
        {BaseFolder::Cache, "XDG_CACHE_HOME", "/home/kasa/.cache"},
        {BaseFolder::Config, "XDG_CONFIG_HOME", "/home/kasa/.config"},
    };
    for (const auto& test : cases) {
        {
            ScopedEnv set(test.variable, "/srv/xdg");
            EXPECT_EQ(*base_folder(test.folder), "/srv/xdg") << test.variable;
        }
        // An unset, empty or relative variable is passed over as TMPDIR is, which leaves the
        // fallback under HOME.
        for (const std::optional<std::string>& ignored : {std::optional<std::string>(), std::optional<std::string>(""),
                                                         std::optional<std::string>("relative")}) {
            ScopedEnv unusable(test.variable, ignored);
            EXPECT_EQ(*base_folder(test.folder), test.fallback) << test.variable << "=" << ignored.value_or("(unset)");
        }
    }
    EXPECT_EQ(*base_folder(BaseFolder::Home), "/home/kasa");
}

TEST(BaseFolder, WithoutHomeOnlyTheVariablesAndTempAnswer) {
    // With HOME and XDG_DATA_HOME unset, Home, Data and Download all fail with one error text;
    // State still answers from its absolute variable, and Temp needs no HOME.
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv data("XDG_DATA_HOME", std::nullopt);
    ScopedEnv state("XDG_STATE_HOME", "/srv/state");
    for (auto folder : {BaseFolder::Home, BaseFolder::Data, BaseFolder::Download})
        EXPECT_EQ(base_folder(folder).error(), "the home folder is unknown: HOME is not set");
    EXPECT_EQ(*base_folder(BaseFolder::State), "/srv/state");
    EXPECT_TRUE(base_folder(BaseFolder::Temp));
}

TEST(BaseFolder, DownloadFromUserDirsElseHomeDownloads) {
    TempDir config;
    ScopedEnv home("HOME", "/home/kasa");
    // XDG_CONFIG_HOME points at the scratch folder, so the user-dirs.dirs that is read is the one
    // each case writes.
    ScopedEnv config_home("XDG_CONFIG_HOME", config.path().string());
    struct Case {
        std::optional<std::string> user_dirs;  // None: no file at all.
        std::filesystem::path expected;
    };
    // $HOME in an entry takes HOME's value, so the first case gives /home/kasa/İndirilenler; an
    // absolute entry is kept as it is; a missing or relative entry, or no file, gives
    // HOME/Downloads.
    const Case cases[] = {
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Masaüstü\"\nXDG_DOWNLOAD_DIR=\"$HOME/İndirilenler\"\n",
         "/home/kasa/İndirilenler"},
        {"XDG_DOWNLOAD_DIR=\"/srv/indirilenler\"\n", "/srv/indirilenler"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/kasa/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"relative\"\n", "/home/kasa/Downloads"},
        {std::nullopt, "/home/kasa/Downloads"},
    };
    for (const auto& test : cases) {
        // Removing the file first keeps the previous case's file from reaching a case that expects
        // none.
        std::filesystem::remove(config / "user-dirs.dirs");
        if (test.user_dirs)
            std::ofstream(config / "user-dirs.dirs") << *test.user_dirs;
        EXPECT_EQ(*base_folder(BaseFolder::Download), test.expected) << test.user_dirs.value_or("(no file)");
    }
}

TEST(AppFolders, IdentifierUnderDataAndState) {
    ScopedEnv data("XDG_DATA_HOME", "/srv/data");
    ScopedEnv state("XDG_STATE_HOME", "/srv/state");
    // The identifier goes under Data as it is, and under State with a logs folder below it.
    EXPECT_EQ(*app_data_dir("com.example.app"), "/srv/data/com.example.app");
    EXPECT_EQ(*app_log_dir("com.example.app"), "/srv/state/com.example.app/logs");

    // These later ScopedEnv objects unset HOME and XDG_DATA_HOME on top of the earlier settings,
    // so app_data_dir reports the missing HOME.
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(app_data_dir("com.example.app").error(), "the home folder is unknown: HOME is not set");
}

TEST(ResourceDir, ShareBesideTheProgramsFolder) {
    // This program is tests/os/test_os in the build tree.
    EXPECT_EQ(*resource_dir("zorvanta-online"), std::filesystem::path(ZELV_BINARY_DIR) / "tests/share/zorvanta-online");
}

}  // namespace
}  // namespace fw
