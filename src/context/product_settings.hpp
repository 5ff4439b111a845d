#pragma once
// The product configuration of config/, as constants generated at build time.

#include <cstdint>
#include <span>
#include <string_view>

namespace zelv::generated {

struct WindowSettings {
    std::string_view label;
    std::string_view url;
    std::string_view title;
    std::uint32_t width;
    std::uint32_t height;
    bool maximized;
};

extern const std::string_view product_name;
extern const std::string_view version;
extern const std::string_view identifier;
extern const std::string_view package_name;
extern const std::string_view package_authors;
extern const std::string_view package_description;
extern const std::string_view dev_url;
extern const std::string_view local_scheme;  // Serves the web user interface: its origin is LOCAL_SCHEME://localhost.
extern const std::string_view plugin_settings_json;
extern const std::span<const WindowSettings> windows;
extern const std::uint32_t window_icon_size;
extern const std::span<const std::uint8_t> window_icon_rgba;  // Rows from the top, RGBA.

}  // namespace zelv::generated
