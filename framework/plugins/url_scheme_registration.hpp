#pragma once
// Per-user registration of URL schemes with the desktop: a .desktop file whose Exec
// line passes the link as the only argument, and the default handler entries in the
// user's mimeapps.list.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/result.hpp"

namespace fw {

struct UrlSchemeHandler {
    std::string identifier;         // Names the file: `<identifier>-handler.desktop`.
    std::string name;               // Shown by the desktop.
    std::filesystem::path program;  // Absolute path of the program to start.
    std::vector<std::string> schemes;
};

// Writes $XDG_DATA_HOME/applications/<identifier>-handler.desktop, which handles every
// scheme of the handler, and makes it the default for `scheme` in
// $XDG_CONFIG_HOME/mimeapps.list, keeping every other line.
Status register_url_scheme_handler(const UrlSchemeHandler& handler, std::string_view scheme);

// Whether mimeapps.list names this identifier's file as the scheme's default and that file exists.
bool url_scheme_handler_registered(std::string_view identifier, std::string_view scheme);

// The text of mimeapps.list with `key=value` set in [Default Applications] for each
// entry; every other line stays as it was.
std::string set_default_applications(std::string_view mimeapps,
                                     const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace fw
