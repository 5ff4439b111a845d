#pragma once
// The permission configuration as written in config/: one manifest per plugin key
// and the capabilities that grant permissions to windows.
//
// Manifest:   {"key": K, "default": {"identifier": "default", "permissions": [ID...]},
//              "permissions": {ID: {"commands": {"allow": [CMD...], "deny": [CMD...]}}}}
// Capability: {"identifier": I, "description": D, "windows": [GLOB...], "webviews": [GLOB...],
//              "origins": "local" | "any", "permissions": ["KEY:ID"...]}
// "default" and "webviews" may be left out; "description" is for readers only.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/base/result.hpp"
#include "framework/ipc/permission_authority.hpp"

namespace acl_gen {

using Json = nlohmann::json;

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    fw::OriginRule origin = fw::OriginRule::LocalOnly;
    std::vector<std::string> permissions;  // "KEY:IDENTIFIER" references.
};

struct AclConfig {
    std::vector<fw::PermissionManifest> manifests;  // Ordered by key.
    std::vector<Capability> capabilities;           // Ordered by file name.
};

fw::Result<fw::PermissionManifest> read_manifest(const Json& json);
fw::Result<Capability> read_capability(const Json& json);

// Every *.json of the two folders. A failure names the file it comes from.
fw::Result<AclConfig> load_acl_config(const std::filesystem::path& permissions_dir,
                                      const std::filesystem::path& capabilities_dir);

}  // namespace acl_gen
