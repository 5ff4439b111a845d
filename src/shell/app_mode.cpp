#include "src/shell/app_mode.hpp"

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include "framework/base/ascii.hpp"
#include "framework/base/unicode_text.hpp"
#include "framework/base/utf8.hpp"

namespace zelv {

namespace {

// A C text: getenv takes the name up to its NUL.
constexpr const char* app_mode_variable = "ZELV_APP_MODE";
constexpr std::string_view default_mode_text = "online";

constexpr std::array<std::pair<std::string_view, AppMode>, 9> mode_texts{{
    {"dev", AppMode::Development},
    {"development", AppMode::Development},
    {"offline-dev", AppMode::Development},
    {"offline", AppMode::Offline},
    {"offline-prod", AppMode::Offline},
    {"offline-bundle", AppMode::Offline},
    {"lan-client", AppMode::LanClient},
    {"offline-lan-client", AppMode::LanClient},
    {"online", AppMode::Online},
}};

// The lossy reading changes exactly the texts that are not valid UTF-8.
bool is_valid_utf8(std::string_view bytes) { return fw::utf8_decode_lossy(bytes) == bytes; }

}  // namespace

std::optional<AppMode> parse_app_mode(std::string_view text) {
    const std::string key = fw::ascii_lower(fw::trim_white_space(text));
    for (const auto& [mode_text, mode] : mode_texts)
        if (key == mode_text)
            return mode;
    return std::nullopt;
}

AppMode app_mode_from_env() {
    if (const char* value = std::getenv(app_mode_variable); value != nullptr && is_valid_utf8(value))
        if (auto mode = parse_app_mode(value))
            return *mode;
    // The default text is one of the table's, so this always gives a mode.
    return parse_app_mode(default_mode_text).value_or(AppMode::Online);
}

}  // namespace zelv
