// The installation's settings file of the Google flows.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "framework/plugins/updater/install_tree.hpp"
#include "src/google_auth/settings.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/update_signing.hpp"

namespace zelv {
namespace {

// Shaped like a registered client id and secret but unlike the placeholder values below, so files
// built from them load.
constexpr std::string_view client_id = "123456789012-abcdefghijklmnopqrstuvwxyz012345.apps.googleusercontent.com";
constexpr std::string_view client_secret = "GOCSPX-abcdefghijklmnopqrstuvwxyz01";

// Builds a file holding the four required members; fmt's doubled braces emit the literal JSON
// braces.
std::string settings_text(std::string_view id, std::string_view secret, std::string_view auth,
                          std::string_view token) {
    return fmt::format(R"({{"client_id":"{}","client_secret":"{}","auth_endpoint":"{}","token_endpoint":"{}"}})", id,
                       secret, auth, token);
}

// The optional ca_file is read, and the unknown member comment is ignored instead of refused.
TEST(GoogleAuthSettings, ReadsAUsableFile) {
    peers::TempDir dir;
    std::ofstream(dir / "google_oauth.json")
        << R"({"client_id":")" << client_id << R"(","client_secret":")" << client_secret
        << R"(","auth_endpoint":"https://127.0.0.1:1/o/oauth2/v2/auth","token_endpoint":"https://127.0.0.1:1/token",)"
           R"("ca_file":"/tmp/ca.pem","comment":1})";
    auto settings = load_google_auth_settings(dir / "google_oauth.json");
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->client_id, client_id);
    EXPECT_EQ(settings->client_secret, client_secret);
    EXPECT_EQ(settings->auth_endpoint, "https://127.0.0.1:1/o/oauth2/v2/auth");
    EXPECT_EQ(settings->token_endpoint, "https://127.0.0.1:1/token");
    EXPECT_EQ(settings->ca_file, "/tmp/ca.pem");
}

TEST(GoogleAuthSettings, RefusesMissingMalformedAndPlaceholderSettingsWithoutNamingAValue) {
    peers::TempDir dir;
    const std::string path = (dir / "google_oauth.json").string();
    const std::string good_auth = "https://accounts.example/o/oauth2/v2/auth";
    const std::string good_token = "https://oauth2.example/token";
    // Each row pairs a file text with its exact error: parse and shape failures share one prefix,
    // placeholder values another, and both name the path. A secret of one space counts as a
    // placeholder, and an endpoint fails unless it is https without a query.
    const std::pair<std::string, std::string> cases[] = {
        {"{", "Google oturum ayarları geçersiz (" + path + "): not a JSON text"},
        {"[]", "Google oturum ayarları geçersiz (" + path + "): invalid type: sequence, expected struct GoogleAuthSettings"},
        {R"({"client_id":"a"})", "Google oturum ayarları geçersiz (" + path + "): missing field `client_secret`"},
        {settings_text("000000000000-placeholderplaceholderplaceholde.apps.googleusercontent.com", client_secret,
                       good_auth, good_token),
         "Google oturum ayarlarında `client_id` henüz yer tutucu; kurulumun kayıtlı değerini girin (" + path + ")"},
        {settings_text(client_id, "GOCSPX-PLACEHOLDERPLACEHOLDERPLACEH", good_auth, good_token),
         "Google oturum ayarlarında `client_secret` henüz yer tutucu; kurulumun kayıtlı değerini girin (" + path + ")"},
        {settings_text(client_id, " ", good_auth, good_token),
         "Google oturum ayarlarında `client_secret` henüz yer tutucu; kurulumun kayıtlı değerini girin (" + path + ")"},
        {settings_text(client_id, client_secret, "http://accounts.example/auth", good_token),
         "Google oturum ayarları geçersiz (" + path + "): `auth_endpoint` is not an https URL without query"},
        {settings_text(client_id, client_secret, good_auth + "?hl=tr", good_token),
         "Google oturum ayarları geçersiz (" + path + "): `auth_endpoint` is not an https URL without query"},
        {settings_text(client_id, client_secret, good_auth, "token"),
         "Google oturum ayarları geçersiz (" + path + "): `token_endpoint` is not an https URL without query"},
    };
    for (const auto& [text, error] : cases) {
        // trunc drops the previous row's text, so each load sees only its own row.
        std::ofstream(path, std::ios::trunc) << text;
        auto settings = load_google_auth_settings(path);
        ASSERT_FALSE(settings) << text;
        EXPECT_EQ(settings.error(), error);
        // No error may echo the client secret, even when the secret is valid and another field
        // fails.
        EXPECT_EQ(settings.error().find(client_secret), std::string::npos);
    }
    // A missing file gets a third message, distinct from the one for invalid content.
    auto missing = load_google_auth_settings(dir / "absent.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Google oturum ayarları okunamadı (" + (dir / "absent.json").string() +
                                   "): the file does not exist or cannot be opened");
}

TEST(GoogleAuthSettings, TheShippedFileHoldsTheProvidersEndpointsAndPlaceholders) {
    // The shipped settings must be refused for their placeholder client id, so they cannot be used
    // as they stand.
    auto shipped = load_google_auth_settings(std::string(ZELV_SOURCE_DIR) + "/config/google_oauth.json");
    ASSERT_FALSE(shipped);
    EXPECT_NE(shipped.error().find("`client_id` henüz yer tutucu"), std::string::npos) << shipped.error();
}

TEST(GoogleAuthSettingsFile, TheFirstFolderHoldingOneIsUsedElseTheShippedOne) {
    // Folders come in priority order user, machine, shipped. The first whose google_oauth.json
    // entry exists wins. When none has one, the shipped path is still returned, so loading it
    // reports the absence.
    struct Case {
        const char* what;
        std::vector<std::string> holding;  // The folders that hold a file (or, "user link", a dangling link).
        std::string chosen;
    };
    const Case cases[] = {
        {"none: the shipped one, whose absence its load reports", {}, "shipped"},
        {"the shipped one only", {"shipped"}, "shipped"},
        {"the machine's before the shipped one", {"machine", "shipped"}, "machine"},
        {"the user's before the machine's", {"user", "machine", "shipped"}, "user"},
        {"the user's alone", {"user"}, "user"},
        {"a dangling link of the user's is not passed over", {"user link", "machine"}, "user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        peers::TempDir dir;
        const std::vector<std::filesystem::path> folders{dir / "user", dir / "machine", dir / "shipped"};
        // All three folders exist in every row; only the files inside them vary.
        for (const auto& folder : folders)
            std::filesystem::create_directories(folder);
        for (const auto& name : c.holding) {
            // The link points at a missing target, and the row still expects the user's path, so
            // the choice looks at the entry itself, not at whether its target can be read.
            if (name == "user link")
                std::filesystem::create_symlink(dir / "absent.json", dir / "user" / "google_oauth.json");
            else
                std::ofstream(dir / name / "google_oauth.json") << "{}";
        }
        EXPECT_EQ(choose_google_auth_settings_file(folders), dir / c.chosen / "google_oauth.json");
    }
}

// The user's settings are outside the install tree: an in-app update, which swaps in
// the package's whole tree with its placeholders, leaves them in use.
TEST(GoogleAuthSettingsFile, TheUsersSettingsOutliveAnUpdateOfTheInstallTree) {
    peers::TempDir dir;
    // tree is the installed program folder, and user is a per-user settings folder outside it.
    const auto tree = dir / "zorvanta-online";
    const auto shipped = tree / "share/zorvanta-online";
    const auto user = dir / "config/com.zorvanta.desktop.online";
    const std::string shipped_text = peers::file_content(std::string(ZELV_SOURCE_DIR) + "/config/google_oauth.json");
    // The release holds the install tree mark, a new binary and the shipped settings with
    // placeholders; the same map seeds the tree and builds the package.
    const std::map<std::string, std::string> release = {{std::string(fw::install_tree_mark), ""},
                                                        {"bin/zorvanta-online", "new"},
                                                        {"share/zorvanta-online/google_oauth.json", shipped_text}};
    peers::write_tree(tree, release);
    std::filesystem::create_directories(user);
    std::ofstream(user / "google_oauth.json")
        << settings_text(client_id, client_secret, "https://accounts.example/auth", "https://oauth2.example/token");
    // dir / etc is never created, so the machine folder holds no file and is passed over.
    const std::vector<std::filesystem::path> folders{user, dir / "etc", shipped};

    ASSERT_TRUE(peers::write_tree_archive(dir / "release.tar.gz", release));
    const std::string package = peers::file_content(dir / "release.tar.gz");
    // install_package is given the archive's bytes as a pointer and size of unsigned bytes, hence
    // the reinterpret_cast.
    auto installed = peers::install_package({reinterpret_cast<const std::uint8_t*>(package.data()), package.size()}, tree);
    ASSERT_TRUE(installed) << installed.error();

    // After the whole tree is replaced, the user's file is still chosen first and loads with the
    // real id and secret.
    auto settings = load_google_auth_settings(choose_google_auth_settings_file(folders));
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->client_id, client_id);
    EXPECT_EQ(settings->client_secret, client_secret);
    // Without the user's file the choice falls back to the shipped copy, which still refuses to
    // load.
    std::filesystem::remove(user / "google_oauth.json");
    EXPECT_EQ(choose_google_auth_settings_file(folders), shipped / "google_oauth.json");
    EXPECT_FALSE(load_google_auth_settings(shipped / "google_oauth.json"));
}

}  // namespace
}  // namespace zelv
