/*
 * Writes the Drive tokens for the local API service. The expiry is computed from `now` and
 * expires_in and formatted as RFC 3339. The record is then serialised, the directory created, and
 * the file replaced whole with owner-only mode; each step's failure returns a text naming that
 * step.
 */
#include "src/google_auth/token_store.hpp"

#include <cstdint>
#include <span>

#include <fmt/format.h>

#include "framework/base/path_text.hpp"
#include "framework/os/file_writes.hpp"
#include "src/platform/file_replacement.hpp"

namespace zelv {

namespace {

constexpr std::string_view cannot_serialise = "Token serileştirilemedi: {}";
constexpr std::string_view cannot_create_dir = "Token dizini oluşturulamadı: {}";
constexpr std::string_view cannot_write_file = "Token dosyası yazılamadı ({}): {}";

// The file holds live credentials.
constexpr mode_t owner_only = 0600;

}  // namespace

fw::Status store_drive_token(const GoogleTokenResponse& response, const std::filesystem::path& app_data_dir,
                             TokenTime now) {
    // A failure here returns before anything on disk is touched.
    const TokenTime expiry = FW_TRY(token_expiry(now, response.expires_in));
    const StoredGoogleToken stored{response.access_token, response.token_type, response.refresh_token,
                                   rfc3339_utc(expiry)};
    auto json = stored_google_token_json(stored);
    if (!json)
        return fw::fail(fmt::format(cannot_serialise, json.error()));
    // Created only after serialisation has succeeded, so a failed serialisation leaves no new
    // directory.
    if (auto created = fw::create_owner_only_dirs(app_data_dir); !created)
        return fw::fail(fmt::format(cannot_create_dir, created.error()));
    const auto path = app_data_dir / google_token_file_name;
    // Views the JSON text's bytes in place for the writer.
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(json->data()), json->size());
    if (auto written = platform::replace_file_whole(path, bytes, owner_only); !written)
        return fw::fail(fmt::format(cannot_write_file, fw::lossy_path_text(path), written.error()));
    return fw::ok();
}

}  // namespace zelv
