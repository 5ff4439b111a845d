#pragma once
// The installation's settings of the Google flows: the desktop client's registration
// and the identity provider's endpoints. The client secret is never logged or shown.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace zelv {

// In the resource directory.
inline constexpr std::string_view google_auth_settings_file_name = "google_oauth.json";

struct GoogleAuthSettings {
    std::string client_id;
    std::string client_secret;
    std::string auth_endpoint;   // The consent page: an https URL without query.
    std::string token_endpoint;  // An https URL.
    // Certificate authorities to trust for the token endpoint in place of the system's.
    std::optional<std::string> ca_file;
};

// Reads and checks the settings file. A missing or unreadable file, a malformed one,
// an endpoint that is not https and an identifier or secret that still holds the
// shipped placeholder each fail with their own text, which names no value.
fw::Result<GoogleAuthSettings> load_google_auth_settings(const std::filesystem::path& file);

}  // namespace zelv
