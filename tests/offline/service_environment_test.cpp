/*
 * Checks what the shell hands its service. A wrapped service runs `env` into a file,
 * recorded_environment parses that file into a map, and each entry is compared with the instance
 * key file and the install's password. Because the record is rewritten on every start, a second
 * start after writing the bootstrap marker shows the skip flag being passed on. A second test
 * makes api.log impossible to open and checks that the start still succeeds and says why.
 */
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/offline/offline_install.hpp"
#include "tests/peers/file_content.hpp"

namespace zelv::offline_test {
namespace {

namespace fs = std::filesystem;

// The service's environment, from a zelv-api that writes it down before it becomes
// the real one.
std::map<std::string, std::string> recorded_environment(const fs::path& file) {
    // Lines without '=' are skipped. A line splits at its first '=', so "A=b=c" gives key "A" and
    // value "b=c". A repeated key keeps its last value.
    std::map<std::string, std::string> environment;
    std::istringstream lines(peers::file_content(file));
    for (std::string line; std::getline(lines, line);)
        if (auto equals = line.find('='); equals != std::string::npos)
            environment[line.substr(0, equals)] = line.substr(equals + 1);
    return environment;
}

TEST(ServiceEnvironment, CarriesThePortSecretsOriginsFoldersAndDatabaseUrl) {
    OfflineInstall install;
    const fs::path recorded = install.root() / "service.env";
    install.wrap_service("env > '" + recorded.string() + "'");
    // A variable of the shell's own environment is replaced, not doubled.
    auto shell = install.start({{"API_PORT", "1"}});
    auto outcome = shell.wait_for_outcome();
    ASSERT_TRUE(outcome && outcome->first == "backend-ready") << shell.output();
    auto environment = recorded_environment(recorded);
    // The key file's first line is compared with JWT_SECRET and its second with HMAC_KEY.
    std::istringstream secrets(peers::file_content(install.app_data_dir() / "instance.key"));
    std::string jwt, hmac;
    std::getline(secrets, jwt);
    std::getline(secrets, hmac);
    EXPECT_EQ(environment["API_PORT"], "8894");
    EXPECT_EQ(environment["LAN_MODE"], "true");
    EXPECT_EQ(environment["CORS_ORIGIN"], "zelv://localhost,http://zelv.localhost,https://zelv.localhost");
    EXPECT_EQ(environment["JWT_SECRET"], jwt);
    EXPECT_EQ(environment["HMAC_KEY"], hmac);
    EXPECT_EQ(environment["GOOGLE_TOKEN_DIR"], install.app_data_dir().string());
    EXPECT_EQ(environment["DATABASE_URL"],
              "postgresql://zelv:" + install.password() + "@127.0.0.1:8893/zelv?sslmode=disable");
    // No marker file exists yet at the first start, so the variable must be absent rather than
    // false.
    EXPECT_EQ(environment.count("ZELV_SKIP_DB_BOOTSTRAP"), 0u);
    EXPECT_EQ(shell.close(), 0);

    // Only the service writes the marker; the shell passes it on.
    std::ofstream(install.app_data_dir() / "db-bootstrap.ready") << "";
    auto later = install.start();
    ASSERT_TRUE(later.wait_for_outcome()) << later.output();
    // The second start's service rewrote the same record, so this reads that start's environment,
    // not the first one's.
    EXPECT_EQ(recorded_environment(recorded)["ZELV_SKIP_DB_BOOTSTRAP"], "true");
    EXPECT_EQ(later.close(), 0);
}

TEST(ServiceEnvironment, AnApiLogThatCannotBeOpenedLosesTheOutputButNotTheStart) {
    OfflineInstall install;
    // A folder at the log's path makes opening it as a file fail, while the start itself goes on.
    fs::create_directories(install.log("api.log"));
    auto shell = install.start();
    auto outcome = shell.wait_for_outcome();
    ASSERT_TRUE(outcome && outcome->first == "backend-ready") << shell.output();
    EXPECT_NE(shell.output().find("[zelv] cannot open api log file " + install.log("api.log").string() + ": "),
              std::string::npos)
        << shell.output();
    EXPECT_EQ(health_status(), 200);
    EXPECT_EQ(shell.close(), 0);
}

}  // namespace
}  // namespace zelv::offline_test
