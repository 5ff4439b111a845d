/*
 * Reads the service's settings from its environment, stopping at the first problem: a port, a
 * database URL and both secrets are required, in that order. The optional settings follow, and the
 * two flags are on only for the exact text "true".
 */
#include "stand_in/zelv_api/service_settings.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace zelv_api {
namespace {

// An unset variable reads the same as one set to empty text.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Empty parts are skipped: "a,,b," gives "a" and "b".
std::vector<std::string> split_commas(std::string_view text) {
    std::vector<std::string> parts;
    while (!text.empty()) {
        const auto comma = text.find(',');
        if (auto part = text.substr(0, comma); !part.empty())
            parts.emplace_back(part);
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return parts;
}

}  // namespace

SettingsOrProblem read_service_settings() {
    SettingsOrProblem result;
    ServiceSettings& settings = result.settings;
    const std::string port = env("API_PORT");
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), settings.port);
    // The parse must use every character and fit 16 bits: "80x" and "70000" are refused, as is 0.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || settings.port == 0) {
        result.problem = "API_PORT is not a port number";
        return result;
    }
    settings.database_url = env("DATABASE_URL");
    if (settings.database_url.empty()) {
        result.problem = "DATABASE_URL is not set";
        return result;
    }
    // Only the presence of the secrets is checked; their values are not copied.
    settings.has_secrets = !env("JWT_SECRET").empty() && !env("HMAC_KEY").empty();
    if (!settings.has_secrets) {
        result.problem = "JWT_SECRET and HMAC_KEY must both be set";
        return result;
    }
    settings.cors_origins = split_commas(env("CORS_ORIGIN"));
    settings.lan_mode = env("LAN_MODE") == "true";
    settings.skip_db_bootstrap = env("ZELV_SKIP_DB_BOOTSTRAP") == "true";
    settings.google_token_dir = env("GOOGLE_TOKEN_DIR");
    return result;
}

}  // namespace zelv_api
