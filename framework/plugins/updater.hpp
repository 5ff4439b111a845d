#pragma once
// The updater plugin. Its settings come from the application context (plugin key
// "updater") and are checked when the plugin is set up, so a build with unusable
// settings does not start. The page's commands are not served yet.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app/plugin.hpp"
#include "framework/base/result.hpp"

namespace fw {

// How the downloaded installer runs.
enum class InstallMode { BasicUi, Quiet, Passive };

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // HTTPS addresses of the update manifest, tried in order.
    std::string pubkey;                  // The update-signing public key as the configuration gives it.
    InstallMode install_mode = InstallMode::Passive;
};

// Reads and checks the "updater" entry of the context's plugin settings.
Result<UpdaterSettings> read_updater_settings(const nlohmann::json& plugin_settings);
Result<UpdaterSettings> updater_settings(const AppHandle& app);

std::unique_ptr<Plugin> make_updater_plugin();

}  // namespace fw
