/*
 * Maps a local-origin request path to an asset by trying fallback candidates in order, and
 * attaches a media type guessed from the matched candidate's path and bytes.
 */
#include "framework/assets/local_protocol.hpp"

#include <array>
#include <string>

#include "framework/assets/media_type.hpp"

namespace fw {
namespace {

constexpr std::string_view index_page = "/index.html";

// Appends "/index.html" without doubling the slash of a path that ends in one.
std::string folder_index(std::string_view path) {
    std::string joined(path);
    if (!joined.ends_with('/'))
        joined += '/';
    joined += index_page.substr(1);
    return joined;
}

}  // namespace

std::optional<ServedAsset> serve_local_request(const AssetTable& table, std::string_view path) {
    const bool bare_origin = path.empty() || path == "/";
    // Candidates can repeat, as for "/", whose first, third and fourth are all "/index.html"; the
    // last candidate sends any unknown path to the index page.
    const std::array<std::string, 4> candidates{
        std::string(bare_origin ? index_page : path),
        std::string(path) + ".html",
        folder_index(path),
        std::string(index_page),
    };
    for (const std::string& candidate : candidates) {
        std::optional<std::vector<std::uint8_t>> bytes = find_asset(table, candidate);
        if (!bytes)
            continue;
        // The type comes from the candidate, not from the request, so "/about" served from
        // "/about.html" is text/html.
        const std::string_view type = media_type_for(candidate, *bytes);
        return ServedAsset{std::move(*bytes), std::string(type)};
    }
    return std::nullopt;
}

}  // namespace fw
