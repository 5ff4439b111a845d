/*
 * Checks the fw::Context that generated_context builds from the embedded asset table: identity,
 * its single window, asset serving, version precedence, plugin settings and the window icon. Each
 * test rebuilds the context through the context() helper. The icon test compares the decoded
 * pixels byte for byte with raw RGBA that the external identify and convert tools read from the
 * icon file in the source tree, so those tools must be on the path.
 */
#include "src/context/generated_context.hpp"

#include <string>

#include <gtest/gtest.h>

#include "framework/base/base64.hpp"
#include "src/context/embedded_assets.hpp"
#include "tests/peers/captured_run.hpp"

namespace zelv {
namespace {

fw::Context context() {
    auto built = generated_context(embedded_asset_table());
    EXPECT_TRUE(built.has_value());
    // On a build failure the EXPECT records it and an empty Context is returned, so later checks
    // fail one by one instead of the test crashing on an empty optional.
    return built ? std::move(built).value() : fw::Context{};
}

TEST(GeneratedContext, CarriesTheProductIdentityAndItsOneWindow) {
    auto c = context();
    EXPECT_EQ(c.identifier, "com.zorvanta.desktop.online");
    EXPECT_EQ(c.package.product_name, "Zorvanta Online");
    EXPECT_EQ(c.package.package_name, "zelv-desktop");
    EXPECT_EQ(c.package.authors, "");
    EXPECT_EQ(c.package.description, "");
    EXPECT_EQ(c.dev_url, "http://localhost:1420/");
    EXPECT_EQ(c.local_scheme, "zelv");
    ASSERT_EQ(c.windows.size(), 1u);
    const auto& main = c.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Zorvanta Online");
    EXPECT_EQ(main.width, 800u);
    EXPECT_EQ(main.height, 600u);
    EXPECT_TRUE(main.maximized);
    EXPECT_FALSE(main.devtools) << "a shipped build has no web inspector";
    ASSERT_TRUE(c.serve_asset);
    auto index = c.serve_asset("/index.html");
    ASSERT_TRUE(index.has_value());
    // Only the first nine characters are compared, so a media type carrying parameters such as a
    // charset still passes.
    EXPECT_EQ(index->media_type.substr(0, 9), "text/html");
}

struct VersionCase {
    const char* manifest_version;
    bool newer;
};

TEST(GeneratedContext, VersionIsExactlyZeroTwoThree) {
    auto version = context().package.version;
    EXPECT_EQ(version.major, 0u);
    EXPECT_EQ(version.minor, 2u);
    EXPECT_EQ(version.patch, 3u);
    EXPECT_EQ(version.pre_release, "");
    EXPECT_EQ(version.build, "");
    // Under semver precedence 0.2.3-rc.1 ranks below 0.2.3, and build metadata such as +build.5 is
    // ignored, so neither counts as newer.
    const VersionCase cases[] = {{"0.2.3", false}, {"0.2.4", true}, {"0.3.0", true}, {"0.2.3-rc.1", false},
                                 {"0.2.2", false}, {"1.0.0", true},  {"0.2.3+build.5", false}};
    for (const auto& c : cases) {
        auto other = fw::parse_semver(c.manifest_version);
        ASSERT_TRUE(other.has_value()) << c.manifest_version;
        EXPECT_EQ(fw::compare_precedence(*other, version) > 0, c.newer) << c.manifest_version;
    }
}

TEST(GeneratedContext, PluginSettingsNameTheSchemeAndTheUpdateKey) {
    auto plugins = context().plugins;
    EXPECT_EQ(plugins["deep-link"]["desktop"]["schemes"], nlohmann::json::array({"zorvanta"}));
    const auto& updater = plugins["updater"];
    ASSERT_EQ(updater["endpoints"].size(), 1u);
    auto endpoint = updater["endpoints"][0].get<std::string>();
    EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
    // The endpoint must end with the 19-character path "/latest-online.json".
    EXPECT_EQ(endpoint.substr(endpoint.size() - 19), "/latest-online.json");
    EXPECT_EQ(updater["windows"]["installMode"], "passive");
    auto pubkey = updater["pubkey"].get<std::string>();
    EXPECT_EQ(pubkey.size(), 152u);
    auto key_file = fw::decode_base64(pubkey);
    ASSERT_TRUE(key_file.has_value()) << key_file.error();
    std::string text(key_file->begin(), key_file->end());
    // rfind with position 0 is a starts-with test: the decoded key file must begin with the
    // minisign comment line.
    EXPECT_EQ(text.rfind("untrusted comment: minisign public key ", 0), 0u) << text;
    // The key itself is the text after the first newline.
    auto key_line = text.substr(text.find('\n') + 1);
    EXPECT_EQ(key_line.substr(0, 2), "RW") << "an Ed25519 minisign key line";
}

// The window icon against ImageMagick's own reading of the 16 x 16 image: catches
// swapped colour channels and bitmaps read upside down.
TEST(GeneratedContext, WindowIconIsTheSixteenPixelImageOfTheIcoFile) {
    auto c = context();
    ASSERT_TRUE(c.window_icon.has_value());
    EXPECT_EQ(c.window_icon->width, 16u);
    EXPECT_EQ(c.window_icon->height, 16u);
    // 16 x 16 pixels x 4 RGBA bytes = 1024.
    ASSERT_EQ(c.window_icon->rgba.size(), 1024u);
    const std::string ico = ZELV_SOURCE_DIR "/config/icons/icon.ico";
    auto sizes = zelv::peers::run_captured({"identify", "-format", "%w\n", ico});
    ASSERT_EQ(sizes.exit_code, 0) << sizes.err;
    // index counts the frames listed before the first one 16 pixels wide, which makes it that
    // frame's position in the icon file.
    int index = 0;
    std::istringstream lines(sizes.out);
    for (std::string line; std::getline(lines, line) && line != "16";)
        ++index;
    // -depth 8 with rgba:- writes the chosen frame as raw 8-bit RGBA to standard output.
    auto pixels = zelv::peers::run_captured({"convert", ico + "[" + std::to_string(index) + "]", "-depth", "8", "rgba:-"});
    ASSERT_EQ(pixels.exit_code, 0) << pixels.err;
    ASSERT_EQ(pixels.out.size(), 1024u);
    EXPECT_TRUE(std::equal(c.window_icon->rgba.begin(), c.window_icon->rgba.end(),
                           reinterpret_cast<const std::uint8_t*>(pixels.out.data())));
}

}  // namespace
}  // namespace zelv
