#pragma once
// The shell plugin: the page may open a web, mail or telephone link with the desktop's
// handler for it. Running programs is not offered.

#include <memory>
#include <string>
#include <string_view>

#include "framework/app/plugin.hpp"
#include "framework/base/result.hpp"

namespace fw {

inline constexpr std::string_view default_url_opener = "xdg-open";

// `opener` is the program that gets the link as its only argument; tests put a
// recorder in place of xdg-open.
std::unique_ptr<Plugin> make_shell_plugin(std::string opener = std::string(default_url_opener));

// Opens an http, https, mailto or tel link with the opener and waits for it; any other
// text, a file path included, is refused. Blocks: call it off the main thread.
Status open_link(std::string_view link, const std::string& opener = std::string(default_url_opener));

}  // namespace fw
