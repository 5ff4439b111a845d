/*
 * Reads and checks the updater's settings and provides a plugin whose setup fails when they are
 * unusable, while it refuses every update command from the page. read_updater_settings takes the
 * "updater" object of the plugin settings and requires a non-empty list of https endpoints and a
 * non-empty pubkey. It then picks the install mode from `windows.installMode`, with Passive when
 * that is absent. updater_settings applies the same reading to the application context's plugin
 * settings.
 */
#include "framework/plugins/updater.hpp"

#include <fmt/format.h>

#include "framework/app/app_handle.hpp"
#include "framework/base/json_read.hpp"
#include "framework/base/url.hpp"
#include "framework/plugins/command_refusal.hpp"

namespace fw {

namespace {

constexpr std::string_view plugin_name = "updater";
constexpr std::string_view updater_unavailable = "the updater is not available in this build yet";

// Only the `windows` object is looked at, and a missing `windows` or a missing `installMode` both
// give Passive. A mode that is not a text, such as 3, matches none of the three texts and is
// refused with its description.
Result<InstallMode> read_install_mode(const nlohmann::json& settings) {
    const nlohmann::json* mode = nullptr;
    if (auto windows = settings.find("windows"); windows != settings.end()) {
        if (!windows->is_object())
            return fail("updater settings: `windows` must be an object");
        if (auto found = windows->find("installMode"); found != windows->end())
            mode = &*found;
    }
    if (mode == nullptr)
        return InstallMode::Passive;
    if (*mode == "basicUi")
        return InstallMode::BasicUi;
    if (*mode == "quiet")
        return InstallMode::Quiet;
    if (*mode == "passive")
        return InstallMode::Passive;
    return fail(fmt::format(R"(updater settings: `windows.installMode` is {}, expected one of "basicUi", "quiet", "passive")",
                            json_read::describe(*mode)));
}

Result<std::vector<std::string>> read_endpoints(const nlohmann::json& settings) {
    auto endpoints = settings.find("endpoints");
    if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty())
        return fail("updater settings: `endpoints` must be a non-empty array of HTTPS addresses");
    std::vector<std::string> addresses;
    for (const auto& endpoint : *endpoints) {
        // The manifest decides what gets installed: it is fetched over HTTPS only.
        auto url = endpoint.is_string() ? parse_url(endpoint.get<std::string>()) : fail("not a text");
        if (!url || url->scheme() != "https")
            return fail(fmt::format("updater settings: the endpoint {} is not an HTTPS address",
                                    json_read::describe(endpoint)));
        // The text is kept as written, not in its parsed form.
        addresses.push_back(endpoint.get<std::string>());
    }
    return addresses;
}

class UpdaterPlugin final : public Plugin {
public:
    std::string_view name() const override { return plugin_name; }

    Status setup(const AppHandle& app) override {
        // The settings that were read are dropped here; setup only needs the check to pass or
        // fail.
        FW_TRY(updater_settings(app));
        return ok();
    }

    bool invoke(const AppHandle&, std::string_view command, const Invoke& invoke) override {
        return refuse_listed_command({"check", "download", "download_and_install", "install"}, command, invoke,
                                     updater_unavailable);
    }
};

}  // namespace

Result<UpdaterSettings> read_updater_settings(const nlohmann::json& plugin_settings) {
    // For a non-object, found stays end(), so the single test below covers both a non-object and a
    // missing key.
    auto found = plugin_settings.is_object() ? plugin_settings.find(plugin_name) : plugin_settings.end();
    if (!plugin_settings.is_object() || found == plugin_settings.end() || !found->is_object())
        return fail("the updater has no settings: the plugin settings lack an `updater` object");
    const auto& settings = *found;
    UpdaterSettings read;
    // Endpoints are checked before pubkey and install mode, so when several are wrong the endpoint
    // failure is the one reported.
    read.endpoints = FW_TRY(read_endpoints(settings));
    auto pubkey = settings.find("pubkey");
    if (pubkey == settings.end() || !pubkey->is_string() || pubkey->get<std::string>().empty())
        return fail("updater settings: `pubkey` must be a non-empty text");
    read.pubkey = pubkey->get<std::string>();
    read.install_mode = FW_TRY(read_install_mode(settings));
    return read;
}

Result<UpdaterSettings> updater_settings(const AppHandle& app) { return read_updater_settings(app.context().plugins); }

std::unique_ptr<Plugin> make_updater_plugin() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace fw
