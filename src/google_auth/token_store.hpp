#pragma once
// Storing the Drive tokens as google_token.json, where the local API service reads them.

#include <filesystem>
#include <string_view>

#include "framework/base/result.hpp"
#include "src/google_auth/expiry.hpp"
#include "src/google_auth/token_records.hpp"

namespace zelv {

inline constexpr std::string_view google_token_file_name = "google_token.json";

// Writes the tokens with their expiry (`now` plus `expires_in`) into
// `app_data_dir`/google_token.json, creating the directory when it is missing. The
// file is readable by its owner only and replaced whole: a failed write keeps the
// earlier token.
fw::Status store_drive_token(const GoogleTokenResponse& response, const std::filesystem::path& app_data_dir,
                             TokenTime now = std::chrono::system_clock::now());

}  // namespace zelv
