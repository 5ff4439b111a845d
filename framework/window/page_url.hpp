#pragma once

#include <string>
#include <string_view>

namespace fw {

// The address a window loads: an application page ("index.html", "/a/b.html") lives
// under the local origin; an absolute URL (one with a scheme) is taken as given.
std::string page_url(std::string_view url);

}  // namespace fw
