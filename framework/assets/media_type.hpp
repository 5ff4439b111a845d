#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace fw {

// The media type of an asset: by the path's extension, else by a look at the
// content for HTML and SVG, else "application/octet-stream".
std::string_view media_type_for(std::string_view path, std::span<const std::uint8_t> content);

}  // namespace fw
