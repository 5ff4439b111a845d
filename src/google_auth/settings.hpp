#pragma once
// The installation's settings of the Google flows: the desktop client's registration
// and the identity provider's endpoints. The client secret is never logged or shown.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace zelv {

// Found in the user's configuration folder, the machine's, or the resource directory.
inline constexpr std::string_view google_auth_settings_file_name = "google_oauth.json";
// The machine's configuration folder: no update of the install tree writes there.
inline constexpr std::string_view machine_settings_folder = "/etc/zorvanta-online";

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

// The settings file in the first of `folders` (at least one) that holds one, even a
// file that then proves unusable: an administrator's wrong file is refused, never
// passed over for the next. The last folder's file when none holds one.
std::filesystem::path choose_google_auth_settings_file(std::span<const std::filesystem::path> folders);

}  // namespace zelv
