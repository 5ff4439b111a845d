#include "src/backend/postgres/db_config.hpp"

#include <sys/stat.h>

#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "tests/peers/file_content.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/shell/shell_app.hpp"

namespace zelv {
namespace {

DbConfig settings(std::string user, std::string password, std::string host, std::uint16_t port, std::string name) {
    return {std::move(user), std::move(password), std::move(host), std::move(name), port};
}

struct DsnCase {
    const char* dsn;
    fw::Result<DbConfig> expected;
};

TEST(DbConfig, ReadsADsnFieldByFieldWithoutDecoding) {
    const DsnCase cases[] = {
        {"postgresql://u:p@h:5433/db", settings("u", "p", "h", 5433, "db")},
        {"postgres://u:p:w@h/db?sslmode=require", settings("u", "p:w", "h", 8893, "db")},
        {"postgresql://u:p@h:70000/db", settings("u", "p", "h", 8893, "db")},
        {"postgresql://u:p@h:abc/db", settings("u", "p", "h", 8893, "db")},
        {"postgresql://u:p@h:/db", settings("u", "p", "h", 8893, "db")},
        {"postgresql://u:p@:5433/books", settings("u", "p", "", 5433, "books")},
        {"postgresql://u:p%41@h/a/b", settings("u", "p%41", "h", 8893, "a/b")},
        {"postgresql://:@/", settings("", "", "", 8893, "")},
        {"postgresql://u:p@h/db?x=@/", settings("u", "p", "h", 8893, "db")},
        {"mysql://u:p@h/db", fw::fail("DSN must start with postgresql:// or postgres://")},
        {"Postgresql://u:p@h/db", fw::fail("DSN must start with postgresql:// or postgres://")},
        {"postgresql://u:p/db", fw::fail("DSN missing '@'")},
        {"postgresql://up@h/db", fw::fail("DSN missing ':' in userinfo")},
        {"postgresql://u:p@h", fw::fail("DSN missing database name")},
        {"postgresql://u:p@h?/db", fw::fail("DSN missing database name")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        auto config = parse_dsn(c.dsn);
        ASSERT_EQ(config.has_value(), c.expected.has_value()) << (config ? "" : config.error());
        if (config)
            EXPECT_EQ(*config, *c.expected);
        else
            EXPECT_EQ(config.error(), c.expected.error());
    }
}

struct ConfCase {
    const char* text;
    DbConfig expected;
};

TEST(DbConfig, ReadsDbConfLineByLine) {
    const ConfCase cases[] = {
        {"# comment\r\n  user = a \r\npassword=\tp w\r\n\r\nhost= h\r\nport = 5433\r\nname=n", settings("a", "p w", "h", 5433, "n")},
        {"PASSWORD=x\nUser=y\n", settings("zelv", "", "127.0.0.1", 8893, "zelv")},
        {"port=+5433\npassword=p", settings("zelv", "p", "127.0.0.1", 5433, "zelv")},
        {"port=0\npassword=p", settings("zelv", "p", "127.0.0.1", 0, "zelv")},
        {"port=65535", settings("zelv", "", "127.0.0.1", 65535, "zelv")},
        {"port=65536", settings("zelv", "", "127.0.0.1", 8893, "zelv")},
        {"port=", settings("zelv", "", "127.0.0.1", 8893, "zelv")},
        {"port=5433 # note", settings("zelv", "", "127.0.0.1", 8893, "zelv")},
        {"port=++5433", settings("zelv", "", "127.0.0.1", 8893, "zelv")},
        {"port=-1", settings("zelv", "", "127.0.0.1", 8893, "zelv")},
        {"user=a=b\nno equals sign\n#user=c", settings("a=b", "", "127.0.0.1", 8893, "zelv")},
        {"password=p # not a comment\npassword=q\nhost=", settings("zelv", "q", "", 8893, "zelv")},
        {"\xC2\xA0name=n\xE2\x80\x83\n   # indented comment=x", settings("zelv", "", "127.0.0.1", 8893, "n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_db_conf(c.text), c.expected);
    }
}

TEST(DbConfig, EncodesOnlyThePasswordByteByByte) {
    EXPECT_EQ(build_database_url(settings("zelv", "a b/\xC3\xBC", "127.0.0.1", 8893, "zelv")),
              "postgresql://zelv:a%20b%2F%C3%BC@127.0.0.1:8893/zelv?sslmode=disable");
    EXPECT_EQ(build_database_url(settings("u@x", "A-z_0.9~", "h", 1, "d/b")), "postgresql://u@x:A-z_0.9~@h:1/d/b?sslmode=disable");
    EXPECT_EQ(build_database_url(*parse_dsn("postgresql://u:50%@h/d")), "postgresql://u:50%25@h:8893/d?sslmode=disable");
}

class LoadDbConfig : public ::testing::Test {
protected:
    peers::TempDir data_home;
    peers::ScopedEnv xdg_data_home{"XDG_DATA_HOME", data_home.path().string()};
    peers::ScopedEnv database_url{"DATABASE_URL", std::nullopt};
    fw::App app = shell_test::built_app();
    std::filesystem::path app_data_dir = data_home / shell_test::test_identifier;
    std::filesystem::path file = app_data_dir / "db.conf";

    void write_file(std::string_view text) {
        std::filesystem::create_directories(app_data_dir);
        std::ofstream(file, std::ios::binary) << text;
    }
};

TEST_F(LoadDbConfig, FirstLaunchWritesTheFileWithAGeneratedPasswordAndReadsItBackLater) {
    auto first = load_db_config(app.handle());
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(std::regex_match(first->password, std::regex("[0-9a-f]{32}"))) << first->password;
    EXPECT_EQ(*first, settings("zelv", first->password, "127.0.0.1", 8893, "zelv"));
    EXPECT_EQ(peers::file_content(file), "# Zelv database configuration \xE2\x80\x94 do not delete\n"
                                         "# Generated on first launch. Preserved across application updates.\n"
                                         "user=zelv\npassword=" + first->password +
                                             "\nhost=127.0.0.1\nport=8893\nname=zelv\n");
    struct stat metadata {};
    ASSERT_EQ(::stat(file.c_str(), &metadata), 0);
    EXPECT_EQ(metadata.st_mode & 0777, 0600u);
    auto second = load_db_config(app.handle());
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, *first);
    // Nothing but the file itself is left in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app_data_dir), {}), 1);
}

TEST_F(LoadDbConfig, DatabaseUrlWinsWhenSetAndNotEmpty) {
    {
        peers::ScopedEnv url("DATABASE_URL", "postgres://u:p:w@h/db?sslmode=require");
        auto config = load_db_config(app.handle());
        ASSERT_TRUE(config) << config.error();
        EXPECT_EQ(*config, settings("u", "p:w", "h", 8893, "db"));
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    {
        peers::ScopedEnv url("DATABASE_URL", "postgresql://up@h/db");
        auto config = load_db_config(app.handle());
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error(), "DATABASE_URL parse error: DSN missing ':' in userinfo");
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    for (const char* ignored : {"", "postgresql://u:p@h/db\xFF"}) {
        peers::ScopedEnv url("DATABASE_URL", ignored);
        write_file("password=from-file");
        auto config = load_db_config(app.handle());
        ASSERT_TRUE(config) << config.error();
        EXPECT_EQ(config->password, "from-file");
    }
}

struct FileCase {
    const char* content;
    std::string expected;  // The password, or the whole error text.
    bool ok;
};

TEST_F(LoadDbConfig, AnExistingFileIsReadAndNeverRewritten) {
    const FileCase cases[] = {
        {"user=a\r\npassword = s3cret \r\n", "s3cret", true},
        {"PASSWORD=x\n", "db.conf parse error: db.conf: password field is missing or empty", false},
        {"password=\n", "db.conf parse error: db.conf: password field is missing or empty", false},
        {"", "db.conf parse error: db.conf: password field is missing or empty", false},
        {"password=\xFF\xFE", "failed to read db.conf: the file is not valid UTF-8 text", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        write_file(c.content);
        auto config = load_db_config(app.handle());
        ASSERT_EQ(config.has_value(), c.ok);
        EXPECT_EQ(config ? config->password : config.error(), c.expected);
        EXPECT_EQ(peers::file_content(file), c.content);
    }
}

TEST_F(LoadDbConfig, UnusableFoldersAreNamedInTheText) {
    std::ofstream(data_home / "plain") << "x";
    {
        peers::ScopedEnv home("XDG_DATA_HOME", (data_home / "plain").string());
        auto config = load_db_config(app.handle());
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error().rfind("cannot create app data dir: ", 0), 0u) << config.error();
    }
    {
        peers::ScopedEnv home("XDG_DATA_HOME", std::nullopt);
        peers::ScopedEnv no_home("HOME", std::nullopt);
        auto config = load_db_config(app.handle());
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error().rfind("cannot resolve app_data_dir: ", 0), 0u) << config.error();
    }
    write_file("");
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    auto config = load_db_config(app.handle());
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().rfind("failed to read db.conf: ", 0), 0u) << config.error();
}

// db.conf holds the only copy of the cluster's password: only a file that is not there
// at all is made anew. One that is there and cannot be read is a read failure, and
// nothing replaces it.
TEST_F(LoadDbConfig, AFileThatCannotBeReadIsAFailureAndIsLeftAsItWas) {
    struct LinkCase {
        const char* name;
        std::filesystem::path target;
        std::string expected;
    };
    const LinkCase cases[] = {
        {"a loop of links", "db.conf", "failed to read db.conf: Too many levels of symbolic links (os error 40)"},
        {"a link whose target has gone", "on another disk/db.conf",
         "failed to read db.conf: No such file or directory (os error 2)"},
    };
    std::filesystem::create_directories(app_data_dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        std::filesystem::create_symlink(c.target, file);
        auto config = load_db_config(app.handle());
        ASSERT_FALSE(config);
        EXPECT_EQ(config.error(), c.expected);
        EXPECT_EQ(std::filesystem::read_symlink(file), c.target);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app_data_dir), {}), 1);
    }
}

}  // namespace
}  // namespace zelv
