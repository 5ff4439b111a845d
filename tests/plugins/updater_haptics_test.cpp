/*
 * Checks read_updater_settings on the `updater` entry of the plugin settings, the updater plugin's
 * set-up failure on a bad install mode, and the haptics plugin's refusals. Each settings case
 * starts from one valid entry, built by updater_entry, and changes one thing. Cases with an
 * expected install mode must read; the rest must be refused.
 */
#include "framework/plugins/haptics.hpp"
#include "framework/plugins/updater/updater_settings.hpp"
#include "framework/plugins/updater_plugin.hpp"

#include <gtest/gtest.h>

#include "framework/app/builder.hpp"
#include "tests/plugins/running_app.hpp"

namespace fw {
namespace {

using nlohmann::json;

// Applies `changes` as a JSON merge patch. A null value deletes its key, so {"windows": null}
// removes the Windows object, and the default Passive mode is expected. Nested objects merge,
// while arrays and strings replace the base value.
json updater_entry(json changes) {
    json entry = {{"endpoints", {"https://updates.example.com/latest-online.json"}},
                  {"pubkey", "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk="},
                  {"windows", {{"installMode", "passive"}}}};
    entry.merge_patch(changes);
    return {{"updater", entry}};
}

struct SettingsCase {
    json settings;
    std::optional<InstallMode> install_mode;  // None: refused.
};

// Install modes match case-sensitively, so "Passive" is refused. `windows` must be an object.
// `endpoints` must be a non-empty array of HTTPS URLs, not a lone string. `pubkey` must be a
// non-empty string, and a settings object without `updater` is refused.
TEST(UpdaterSettings, AreReadAndCheckedFromThePluginSettings) {
    const SettingsCase cases[] = {
        {updater_entry(json::object()), InstallMode::Passive},
        {updater_entry({{"windows", {{"installMode", "basicUi"}}}}), InstallMode::BasicUi},
        {updater_entry({{"windows", {{"installMode", "quiet"}}}}), InstallMode::Quiet},
        {updater_entry({{"windows", nullptr}}), InstallMode::Passive},
        {updater_entry({{"windows", {{"installMode", "Passive"}}}}), std::nullopt},
        {updater_entry({{"windows", {{"installMode", "silent"}}}}), std::nullopt},
        {updater_entry({{"windows", {{"installMode", 1}}}}), std::nullopt},
        {updater_entry({{"windows", "passive"}}), std::nullopt},
        {updater_entry({{"endpoints", {"http://updates.example.com/latest-online.json"}}}), std::nullopt},
        {updater_entry({{"endpoints", {"not a url"}}}), std::nullopt},
        {updater_entry({{"endpoints", json::array()}}), std::nullopt},
        {updater_entry({{"endpoints", "https://updates.example.com/latest-online.json"}}), std::nullopt},
        {updater_entry({{"pubkey", ""}}), std::nullopt},
        {updater_entry({{"pubkey", nullptr}}), std::nullopt},
        {json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = read_updater_settings(c.settings);
        if (c.install_mode) {
            ASSERT_TRUE(read) << c.settings << ": " << read.error();
            EXPECT_EQ(read->install_mode, *c.install_mode) << c.settings;
            EXPECT_EQ(read->endpoints, std::vector<std::string>{"https://updates.example.com/latest-online.json"});
            // The key read must equal the configured value unchanged.
            EXPECT_EQ(read->pubkey, c.settings["updater"]["pubkey"]);
        } else {
            EXPECT_FALSE(read) << c.settings;
        }
    }
}

// The size limits may only be lowered, as tests lower them.
TEST(UpdaterSettings, TakeLowerSizeLimitsOnly) {
    struct Case {
        json linux_settings;
        std::optional<std::uint64_t> package_limit;  // None: refused.
    };
    // A null limit falls back to the default, as does an absent one. Any whole number from 1 up to
    // the default is taken. Anything above the default, zero, negative, fractional or a string is
    // refused with the one message below.
    const Case cases[] = {
        {json::object(), default_max_package_bytes},
        {{{"maxPackageBytes", nullptr}}, default_max_package_bytes},
        {{{"maxPackageBytes", 5}}, 5},
        {{{"maxPackageBytes", default_max_package_bytes}}, default_max_package_bytes},
        {{{"maxPackageBytes", default_max_package_bytes + 1}}, std::nullopt},
        {{{"maxPackageBytes", 0}}, std::nullopt},
        {{{"maxPackageBytes", -1}}, std::nullopt},
        {{{"maxPackageBytes", 1.5}}, std::nullopt},
        {{{"maxPackageBytes", "8"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = read_updater_settings(updater_entry({{"linux", c.linux_settings}}));
        if (c.package_limit) {
            ASSERT_TRUE(read) << c.linux_settings << ": " << read.error();
            EXPECT_EQ(read->max_package_bytes, *c.package_limit) << c.linux_settings;
            // Lowering the package limit must leave the manifest limit at its own default.
            EXPECT_EQ(read->max_manifest_bytes, default_max_manifest_bytes) << c.linux_settings;
        } else {
            ASSERT_FALSE(read) << c.linux_settings;
            EXPECT_EQ(read.error(),
                      "updater settings: `linux.maxPackageBytes` must be a number of bytes from 1 to 1073741824");
        }
    }
    // The manifest limit is read from the same `linux` object as the package limit.
    auto manifest = read_updater_settings(updater_entry({{"linux", {{"maxManifestBytes", 1024}}}}));
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->max_manifest_bytes, 1024u);
}

// The settings error surfaces through build, wrapped in the plugin's set-up failure, and lists the
// accepted modes.
TEST(UpdaterPlugin, SetUpFailsOnAnUnknownInstallMode) {
    Builder builder;
    builder.window_backend(make_headless_backend()).plugin(make_updater_plugin());
    auto app = std::move(builder).build(testing::plugin_test_context(updater_entry({{"windows", {{"installMode", "loud"}}}})));
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error(), R"(plugin `updater` failed to set up: updater settings: `windows.installMode` is string "loud", )"
                           R"(expected one of "basicUi", "quiet", "passive")");
}

// Every haptics command gets the same refusal. An unknown command gets the router's not-found
// refusal instead, so the plugin's answer is specific to its own commands.
TEST(HapticsPlugin, AnswersEveryCommandWithWhyItIsUnavailable) {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(make_haptics_plugin());
    zelv::peers::HeadlessApp app(testing::with_plugins(std::move(plugins)), testing::plugin_test_context());
    app.start();
    for (const char* command : {"impact_feedback", "notification_feedback", "selection_feedback", "vibrate"})
        EXPECT_EQ(app.call(std::string("plugin:haptics|") + command),
                  testing::refused("haptics are not available on this platform"))
            << command;
    EXPECT_EQ(app.call("plugin:haptics|buzz"), testing::refused("Command plugin:haptics|buzz not found"));
}

}  // namespace
}  // namespace fw
