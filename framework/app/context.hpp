#pragma once
// The application context: everything the product's configuration says, built
// at start from constants generated at build time.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app/semver.hpp"
#include "framework/base/result.hpp"
#include "framework/ipc/permission_authority.hpp"
#include "framework/window/backend.hpp"

namespace fw {

struct PackageInfo {
    std::string product_name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct Context {
    std::string identifier;
    PackageInfo package;
    std::vector<WindowConfig> windows;
    std::string dev_url;
    // The URI scheme that serves the application's pages, at LOCAL_SCHEME://localhost:
    // the origin to which the framework and plugin commands answer.
    std::string local_scheme = "app";
    nlohmann::json plugins = nlohmann::json::object();  // Settings by plugin key.
    std::optional<WindowIcon> window_icon;
    // Answers a request to the local origin from the embedded assets.
    std::function<std::optional<ServedAsset>(std::string_view path)> serve_asset;
    // Decides whether a framework or plugin command may run for this window and origin.
    std::function<Status(std::string_view command, std::string_view window_label, Origin origin)> permission_check;
};

}  // namespace fw
