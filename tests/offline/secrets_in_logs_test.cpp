// No secret of the installation reaches a log or the shell's own output during a
// whole first start: the instance's secrets, the database password (as it stands
// and as the service's connection string spells it), read back from their files
// afterwards. The password file, while initdb reads it, is the owner's alone.

#include <regex>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/offline/offline_install.hpp"
#include "tests/peers/file_content.hpp"

namespace zelv::offline_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

TEST(OfflineSecrets, NoSecretReachesALogOrTheShellsOutputDuringAFirstStart) {
    OfflineInstall install;
    // initdb as it is, after noting the mode of the password file and its folder.
    const fs::path password_file = install.app_data_dir() / "bootstrap" / "pgpwfile.tmp";
    const fs::path modes = install.root() / "password-file.modes";
    install.replace_program(install.programs_dir() / "initdb",
                            "#!/bin/sh\nstat -c %a '" + password_file.string() + "' '" +
                                password_file.parent_path().string() + "' > '" + modes.string() + "'\nexec '" +
                                postgresql_program("initdb").string() + "' \"$@\"\n");
    auto shell = install.start();
    auto outcome = shell.wait_for_outcome();
    ASSERT_TRUE(outcome && outcome->first == "backend-ready") << shell.output();
    ASSERT_EQ(health_status(), 200);
    EXPECT_EQ(shell.close(), 0);
    EXPECT_EQ(peers::file_content(modes), "600\n700\n");

    const auto keys = lines_of(peers::file_content(install.app_data_dir() / "instance.key"));
    ASSERT_EQ(keys.size(), 2u);
    const std::string password = install.password();
    // The random password needs no percent-encoding, so the connection string holds it as it is.
    ASSERT_TRUE(std::regex_match(password, std::regex("[0-9a-f]{32}"))) << password;
    const struct {
        const char* name;
        std::string text;
    } secrets[] = {{"JWT secret", keys[0]}, {"HMAC key", keys[1]}, {"database password", password}};

    const struct {
        const char* name;
        std::string text;
    } outputs[] = {
        {"api.log", peers::file_content(install.log("api.log"))},
        {"postgres.log", peers::file_content(install.log("postgres.log"))},
        {"framework log", peers::file_content(install.framework_log())},
        {"standard output and error", shell.output()},
    };
    for (const auto& output : outputs) {
        // Each was written to, so each check looks at something.
        EXPECT_FALSE(output.text.empty()) << output.name;
        for (const auto& secret : secrets)
            EXPECT_EQ(output.text.find(secret.text), std::string::npos) << secret.name << " in " << output.name;
    }
}

}  // namespace
}  // namespace zelv::offline_test
