#include "src/backend/instance_secrets.hpp"

#include <sys/stat.h>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

const std::regex secret_form("[0-9a-f]{64}");

class Secrets : public ::testing::Test {
protected:
    peers::TempDir data_home;
    peers::ScopedEnv xdg_data_home{"XDG_DATA_HOME", data_home.path().string()};
    fw::App app = shell_test::built_app();
    std::filesystem::path app_data_dir = data_home / shell_test::test_identifier;
    std::filesystem::path file = app_data_dir / "instance.key";

    void write_file(std::string_view text) {
        std::filesystem::create_directories(app_data_dir);
        std::ofstream(file, std::ios::binary) << text;
    }
};

TEST(InstanceSecret, IsTwoIndependentUuidsInHex) {
    const auto generated = generate_instance_secret();
    ASSERT_TRUE(generated) << generated.error();
    const std::string& secret = *generated;
    ASSERT_TRUE(std::regex_match(secret, secret_form)) << secret;
    // Both halves are version-4 UUIDs of the RFC 4122 variant.
    for (std::size_t half : {0u, 32u}) {
        EXPECT_EQ(secret[half + 12], '4') << secret;
        EXPECT_NE(std::string("89ab").find(secret[half + 16]), std::string::npos) << secret;
    }
    EXPECT_NE(secret.substr(0, 32), secret.substr(32));
    EXPECT_NE(*generate_instance_secret(), secret);
}

TEST_F(Secrets, NoFileGivesANewOwnerOnlyPairThatLaterStartsGetBack) {
    auto first = load_instance_secrets(app.handle());
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(std::regex_match(first->jwt_secret, secret_form));
    EXPECT_TRUE(std::regex_match(first->hmac_key, secret_form));
    EXPECT_NE(first->jwt_secret, first->hmac_key);
    const std::string content = peers::file_content(file);
    EXPECT_EQ(content, first->jwt_secret + "\n" + first->hmac_key + "\n");
    EXPECT_EQ(content.size(), 130u);
    struct stat metadata {};
    ASSERT_EQ(::stat(file.c_str(), &metadata), 0);
    EXPECT_EQ(metadata.st_mode & 0777, 0600u);
    auto second = load_instance_secrets(app.handle());
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->jwt_secret, first->jwt_secret);
    EXPECT_EQ(second->hmac_key, first->hmac_key);
    EXPECT_EQ(peers::file_content(file), content);
}

struct StoredCase {
    std::string content;
    std::string jwt, hmac;  // Empty: a new pair replaces the file.
};

TEST_F(Secrets, StoredLinesAreTrimmedAndKeptWhenLongEnough) {
    const std::string a32(32, 'a'), b32(32, 'b'), a31(31, 'a');
    const StoredCase cases[] = {
        {"  " + a32 + " \r\n\t" + b32 + "\r\n", a32, b32},
        {a32 + "\n" + b32, a32, b32},
        {a32 + "\n" + b32 + "\nthird line\n", a32, b32},
        {"\xC3\xA7" + std::string(30, 'x') + "\n" + b32 + "\n", "\xC3\xA7" + std::string(30, 'x'), b32},
        {a31 + "\n" + b32 + "\n", "", ""},
        {a32 + "\n" + "  " + a31 + "  \n", "", ""},
        {a32 + "\n", "", ""},
        {"", "", ""},
        {"\n" + a32 + "\n" + b32 + "\n", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        write_file(c.content);
        auto secrets = load_instance_secrets(app.handle());
        ASSERT_TRUE(secrets) << secrets.error();
        if (!c.jwt.empty()) {
            EXPECT_EQ(secrets->jwt_secret, c.jwt);
            EXPECT_EQ(secrets->hmac_key, c.hmac);
            EXPECT_EQ(peers::file_content(file), c.content);
        } else {
            EXPECT_TRUE(std::regex_match(secrets->jwt_secret, secret_form));
            EXPECT_TRUE(std::regex_match(secrets->hmac_key, secret_form));
            EXPECT_EQ(peers::file_content(file), secrets->jwt_secret + "\n" + secrets->hmac_key + "\n");
        }
    }
}

TEST_F(Secrets, FailuresAreTextsAndBytesThatAreNotUtf8AreAReadError) {
    const std::string not_utf8 = std::string(40, 'a') + "\xFF\n" + std::string(40, 'b') + "\n";
    write_file(not_utf8);
    auto secrets = load_instance_secrets(app.handle());
    ASSERT_FALSE(secrets);
    EXPECT_EQ(secrets.error(), "cannot read instance.key: the file is not valid UTF-8 text");
    EXPECT_EQ(peers::file_content(file), not_utf8);

    std::filesystem::remove(file);
    std::filesystem::create_directories(file / "x");
    secrets = load_instance_secrets(app.handle());
    ASSERT_FALSE(secrets);
    EXPECT_EQ(secrets.error().rfind("cannot read instance.key: ", 0), 0u) << secrets.error();

    std::ofstream(data_home / "plain") << "x";
    peers::ScopedEnv home("XDG_DATA_HOME", (data_home / "plain").string());
    secrets = load_instance_secrets(app.handle());
    ASSERT_FALSE(secrets);
    EXPECT_EQ(secrets.error().rfind("cannot create app_data_dir: ", 0), 0u) << secrets.error();
}

// Only a file that is not there at all gets a new pair: one that is there and cannot be
// read is a read failure, and is left as it was.
TEST_F(Secrets, AFileThatCannotBeReadIsAFailureAndIsLeftAsItWas) {
    struct LinkCase {
        const char* name;
        std::filesystem::path target;
        std::string expected;
    };
    const LinkCase cases[] = {
        {"a loop of links", "instance.key",
         "cannot read instance.key: Too many levels of symbolic links (os error 40)"},
        {"a link whose target has gone", "on another disk/instance.key",
         "cannot read instance.key: No such file or directory (os error 2)"},
    };
    std::filesystem::create_directories(app_data_dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        std::filesystem::create_symlink(c.target, file);
        auto secrets = load_instance_secrets(app.handle());
        ASSERT_FALSE(secrets);
        EXPECT_EQ(secrets.error(), c.expected);
        EXPECT_EQ(std::filesystem::read_symlink(file), c.target);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app_data_dir), {}), 1);
    }
}

}  // namespace
}  // namespace zelv
