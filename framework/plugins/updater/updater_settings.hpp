#pragma once
// The updater's settings, from the application context (plugin key "updater"),
// fixed when the program is built.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/base/result.hpp"

namespace fw {

class AppHandle;

// The most the updater takes of a manifest and of a package: far above any real one,
// so that a body without end ends the download instead of filling the disk.
inline constexpr std::uint64_t default_max_manifest_bytes = std::uint64_t{16} << 20;  // 16 MiB
inline constexpr std::uint64_t default_max_package_bytes = std::uint64_t{1} << 30;    // 1 GiB

// How the downloaded installer runs on Windows; kept so that one configuration
// serves every platform.
enum class InstallMode { BasicUi, Quiet, Passive };

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // HTTPS addresses of the update manifest, tried in order.
    std::string pubkey;                  // Base64 of the minisign public-key file.
    InstallMode install_mode = InstallMode::Passive;
    // Under "linux": a certificate authority file trusted in place of the system's
    // (a test server's), the install tree to replace in place of the running
    // program's own, and lower size limits (a test's, which need not stream 1 GiB).
    std::optional<std::filesystem::path> ca_file;
    std::optional<std::filesystem::path> install_tree;
    std::uint64_t max_manifest_bytes = default_max_manifest_bytes;
    std::uint64_t max_package_bytes = default_max_package_bytes;
};

// Reads and checks the "updater" entry of the context's plugin settings.
Result<UpdaterSettings> read_updater_settings(const nlohmann::json& plugin_settings);
Result<UpdaterSettings> updater_settings(const AppHandle& app);

}  // namespace fw
