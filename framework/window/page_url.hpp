#pragma once

#include <string>
#include <string_view>

namespace fw {

// The one host of the local scheme: every other host of it serves nothing.
inline constexpr std::string_view local_host = "localhost";

// The origin of the application's own pages: the local scheme's one host.
std::string local_origin(std::string_view local_scheme);

// The address a window loads: an application page ("index.html", "/a/b.html") lives
// under the local origin; an absolute URL (one with a scheme) is taken as given.
std::string page_url(std::string_view url, std::string_view local_origin);

}  // namespace fw
