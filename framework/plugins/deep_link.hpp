#pragma once
// The deep-link plugin: links in the application's own URL schemes, which come from
// the context's plugin settings ("deep-link" → "desktop" → "schemes").
//
// On this platform a link reaches the program only on its command line: as the URL of
// the start (read here), or as an argument of a second start (see the single-instance
// plugin). The URLs of the start are announced once with the event
// "deep-link://new-url" while the plugin is set up, before anyone can listen; the
// product reads them, parsed once here, with `deep_link_current_urls` instead.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/app/plugin.hpp"
#include "framework/base/result.hpp"
#include "framework/base/url.hpp"

namespace fw {

std::unique_ptr<Plugin> make_deep_link_plugin();

// The configured schemes, lower-cased; none when the settings have no entry.
Result<std::vector<std::string>> read_deep_link_schemes(const nlohmann::json& plugin_settings);

// The URL of the start: exactly one argument after the program path, and it parses as
// a URL of one of the schemes (letter case does not matter in a scheme). Gives the
// parsed URL, or nothing.
std::vector<Url> deep_link_start_urls(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

// The URLs of the start as the plugin parsed them; fails when the plugin is not installed.
Result<std::vector<Url>> deep_link_current_urls(const AppHandle& app);

// Makes this program (the absolute path of the running executable) the current user's
// handler of the scheme, which must be one of the configured ones (in any letter case).
Status register_url_scheme(const AppHandle& app, std::string_view scheme);

}  // namespace fw
