/*
 * Turns a window's URL into the address it loads: text that begins with a valid scheme name and a
 * colon is kept as given, and anything else is joined under the local origin, built from the
 * scheme, "://" and the one local host.
 */
#include "framework/window/page_url.hpp"

#include <algorithm>

namespace fw {
namespace {

bool has_scheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return false;
    }
    const auto scheme = url.substr(0, colon);
    const auto is_ascii_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // A '/' before the first colon fails this test, so "a/b:c" stays a page path.
    return is_ascii_alpha(scheme.front()) && std::ranges::all_of(scheme, [&](char c) {
               return is_ascii_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
           });
}

}  // namespace

std::string local_origin(std::string_view local_scheme) {
    std::string out(local_scheme);
    out += "://";
    out += local_host;
    return out;
}

std::string page_url(std::string_view url, std::string_view local_origin) {
    if (has_scheme(url)) {
        return std::string(url);
    }
    std::string out(local_origin);
    if (!url.starts_with('/')) {
        out += '/';
    }
    out += url;
    return out;
}

}  // namespace fw
