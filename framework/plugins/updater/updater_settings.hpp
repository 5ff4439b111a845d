#pragma once
// The updater's settings, from the application context (plugin key "updater"),
// fixed when the program is built.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/base/result.hpp"

namespace fw {

class AppHandle;

// How the downloaded installer runs on Windows; kept so that one configuration
// serves every platform.
enum class InstallMode { BasicUi, Quiet, Passive };

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // HTTPS addresses of the update manifest, tried in order.
    std::string pubkey;                  // Base64 of the minisign public-key file.
    InstallMode install_mode = InstallMode::Passive;
    // Under "linux": a certificate authority file trusted in place of the system's
    // (a test server's), and the install tree to replace in place of the running
    // program's own.
    std::optional<std::filesystem::path> ca_file;
    std::optional<std::filesystem::path> install_tree;
};

// Reads and checks the "updater" entry of the context's plugin settings.
Result<UpdaterSettings> read_updater_settings(const nlohmann::json& plugin_settings);
Result<UpdaterSettings> updater_settings(const AppHandle& app);

}  // namespace fw
