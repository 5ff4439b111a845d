/*
 * Loads the Google settings file and picks which folder's copy to use. The load reads the whole
 * file, parses it as JSON without exceptions, and maps its members onto GoogleAuthSettings through
 * the settings_fields table. It then checks the identifier and secret for placeholders and the two
 * endpoints for https form, and the first failing check ends it with its own message. The folder
 * choice walks the folders in order and stops at the first whose entry is not certainly absent.
 */
#include "src/google_auth/settings.hpp"

#include <array>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "framework/base/json_record.hpp"
#include "framework/base/path_text.hpp"
#include "framework/base/unicode_text.hpp"
#include "framework/base/url.hpp"
#include "src/platform/text_file.hpp"

namespace zelv {

namespace {

constexpr std::string_view cannot_read_settings = "Google oturum ayarları okunamadı ({}): {}";
constexpr std::string_view invalid_settings = "Google oturum ayarları geçersiz ({}): {}";
constexpr std::string_view placeholder_setting =
    "Google oturum ayarlarında `{}` henüz yer tutucu; kurulumun kayıtlı değerini girin ({})";
constexpr std::string_view not_https_endpoint = "`{}` is not an https URL without query";
constexpr std::string_view file_missing = "the file does not exist or cannot be opened";
constexpr std::string_view expected_settings = "struct GoogleAuthSettings";

// The shipped file marks the values that only the product's registration can give.
constexpr std::string_view placeholder_marker = "placeholder";

using fw::json_read::field;
using fw::json_read::Presence;

// Binds each JSON key to its member and reader; only ca_file is marked Optional, matching its
// std::optional member.
constexpr std::array<fw::json_read::Field<GoogleAuthSettings>, 5> settings_fields{{
    field<&GoogleAuthSettings::client_id, fw::json_read::text>("client_id"),
    field<&GoogleAuthSettings::client_secret, fw::json_read::text>("client_secret"),
    field<&GoogleAuthSettings::auth_endpoint, fw::json_read::text>("auth_endpoint"),
    field<&GoogleAuthSettings::token_endpoint, fw::json_read::text>("token_endpoint"),
    field<&GoogleAuthSettings::ca_file, fw::json_read::text>("ca_file", Presence::Optional),
}};

bool is_https_without_query(const std::string& text) {
    auto url = fw::parse_url(text);
    return url && url->scheme() == "https" && !url->query() && !url->fragment();
}

// A blank value counts as a placeholder, as does one holding the marker once lowered by
// to_lower_root, so "Placeholder-Client" is caught as well as "".
bool is_placeholder(const std::string& value) {
    return fw::is_blank(value) || fw::to_lower_root(value).find(placeholder_marker) != std::string::npos;
}


}  // namespace

fw::Result<GoogleAuthSettings> load_google_auth_settings(const std::filesystem::path& file) {
    const std::string path = fw::lossy_path_text(file);
    // Binary mode hands the bytes to the parser as they are on disk.
    std::ifstream stream(file, std::ios::binary);
    if (!stream.is_open())
        return fw::fail(fmt::format(cannot_read_settings, path, file_missing));
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    const auto invalid = [&path](std::string_view description) {
        return fw::fail(fmt::format(invalid_settings, path, description));
    };
    // With exceptions off, malformed text yields a discarded value instead of throwing, so it
    // becomes an ordinary failure text.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded())
        return invalid("not a JSON text");
    // read_record_members takes an object_t, so any other top-level value is refused first with
    // the reader's type description.
    if (!json.is_object())
        return invalid(fw::json_read::invalid_type(json, expected_settings));
    auto settings = fw::json_read::read_record_members(json.get_ref<const nlohmann::json::object_t&>(),
                                                       fw::json_read::RecordLayout<GoogleAuthSettings>{
                                                           expected_settings, {}, {}, settings_fields});
    if (!settings)
        return invalid(settings.error());
    // The placeholder checks run before the endpoint checks, so a file failing both reports the
    // placeholder and names only the key and path.
    for (const auto& [key, value] : {std::pair{"client_id", &settings->client_id},
                                     std::pair{"client_secret", &settings->client_secret}})
        if (is_placeholder(*value))
            return fw::fail(fmt::format(placeholder_setting, key, path));
    // Reports only the key, never the URL, in the same invalid-settings wording.
    for (const auto& [key, value] : {std::pair{"auth_endpoint", &settings->auth_endpoint},
                                     std::pair{"token_endpoint", &settings->token_endpoint}})
        if (!is_https_without_query(*value))
            return invalid(fmt::format(not_https_endpoint, key));
    return settings;
}

std::filesystem::path choose_google_auth_settings_file(std::span<const std::filesystem::path> folders) {
    // first(size - 1) needs a non-empty span; with one folder the loop is skipped and that
    // folder's file is returned.
    for (const auto& folder : folders.first(folders.size() - 1))
        // Only a folder that certainly has no such entry is passed over: one that cannot
        // be looked at, or a dangling link, is chosen and then refused with its own text.
        if (auto file = folder / google_auth_settings_file_name; !platform::nothing_at(file))
            return file;
    // Returned even when nothing is there, so the later load reports the missing file for this
    // last folder.
    return folders.back() / google_auth_settings_file_name;
}

}  // namespace zelv
