// The updater plugin's commands against the loopback HTTPS server: check, download
// (verified), install into a test install tree.
#include "framework/plugins/updater_plugin.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "framework/base/base64.hpp"
#include "framework/plugins/updater/install_tree.hpp"
#include "tests/peers/file_content.hpp"
#include "tests/peers/https_server.hpp"
#include "tests/peers/temp_dir.hpp"
#include "tests/peers/update_signing.hpp"
#include "tests/plugins/running_app.hpp"

namespace fw {
namespace {

using nlohmann::json;
using zelv::peers::TempDir;

// Signs a packaged release tree, serves its manifest and package from a loopback HTTPS server, and
// drives the three commands against a test install tree. The commands must run in the order check,
// download, install.
TEST(UpdaterPluginCommands, CheckDownloadAndInstallInTurn) {
    TempDir dir;
    auto key = zelv::peers::SigningKey::generate();
    ASSERT_TRUE(key) << key.error();
    const std::string mark(install_tree_mark);
    const std::map<std::string, std::string> release = {{mark, ""}, {"bin/zorvanta-online", "0.3.0"}};
    ASSERT_TRUE(zelv::peers::write_tree_archive(dir / "p.tar.gz", release));
    const auto package = zelv::peers::file_content(dir / "p.tar.gz");
    auto signature = key->sign(dir / "p.tar.gz");
    ASSERT_TRUE(signature) << signature.error();
    // Stays empty until the server is up, because the manifest's url needs the server's base URL.
    // The handler captures it by reference, so the later assignment is what gets served.
    std::string manifest;
    auto server = zelv::peers::HttpsServer::start([&](httplib::Server& routes) {
        routes.Get("/latest-online.json", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content(manifest, "application/json");
        });
        routes.Get("/p.tar.gz", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content(package, "application/octet-stream");
        });
    });
    ASSERT_TRUE(server) << server.error();
    manifest = json{{"version", "0.3.0"},
                    {"notes", "n"},
                    {"pub_date", "2025-01-02T03:04:05+00:00"},
                    {"url", (*server)->base_url() + "/p.tar.gz"},
                    {"signature", encode_base64({reinterpret_cast<const std::uint8_t*>(signature->data()),
                                                 signature->size()})}}
                   .dump();
    const auto tree = dir / "tree";
    zelv::peers::write_tree(tree, {{mark, ""}, {"bin/zorvanta-online", "0.2.3"}});

    // The `linux` settings trust the server's own CA file and point installation at the test tree
    // instead of the running one.
    auto context = testing::plugin_test_context(
        {{"updater",
          {{"endpoints", {(*server)->base_url() + "/latest-online.json"}},
           {"pubkey", key->public_key_base64()},
           {"linux", {{"caFile", (*server)->ca_file().string()}, {"installTree", tree.string()}}}}}});
    // The running version, 0.2.3, is older than the served 0.3.0, so check finds an update.
    context.package.version = parse_semver("0.2.3").value();
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(make_updater_plugin());
    zelv::peers::HeadlessApp app(testing::with_plugins(std::move(plugins)), std::move(context));
    app.start();

    // Install before download and download before check are refused with their reasons.
    EXPECT_EQ(app.call("plugin:updater|install"), testing::refused("no update has been downloaded"));
    EXPECT_EQ(app.call("plugin:updater|download"), testing::refused("no update is available: `check` found none"));
    EXPECT_EQ(app.call("plugin:updater|check"),
              testing::answered({{"version", "0.3.0"}, {"currentVersion", "0.2.3"}, {"body", "n"},
                                 {"date", "2025-01-02T03:04:05Z"}}));
    EXPECT_EQ(app.call("plugin:updater|download"), testing::answered(nullptr));
    // Download alone leaves the install tree untouched.
    EXPECT_EQ(zelv::peers::read_tree(tree).at("bin/zorvanta-online"), "0.2.3");
    EXPECT_EQ(app.call("plugin:updater|install"), testing::answered(nullptr));
    EXPECT_EQ(zelv::peers::read_tree(tree), release);
    // A successful install uses up the download, so a second install is refused.
    EXPECT_EQ(app.call("plugin:updater|install"), testing::refused("no update has been downloaded"));
}

}  // namespace
}  // namespace fw
