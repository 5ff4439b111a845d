#pragma once
// The identity provider's token answers of the two Google flows, and the record that
// Drive linking stores for the local API service.

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace zelv {

// The answer of the Drive-linking exchange.
struct GoogleTokenResponse {
    std::string access_token;
    std::string token_type = "Bearer";
    std::string refresh_token;
    std::uint64_t expires_in = 0;  // Seconds from now.
};

// The answer of the sign-in exchange; an absent `id_token` reads as empty.
struct GoogleIdTokenResponse {
    std::string id_token;
};

// What google_token.json holds, in this member order.
struct StoredGoogleToken {
    std::string access_token;
    std::string token_type;
    std::string refresh_token;
    std::string expiry;  // RFC 3339, UTC as "+00:00".
};

// The body must be one JSON object; other keys are ignored, a listed key given twice
// or a value of the wrong type fails with the reader's description.
fw::Result<GoogleTokenResponse> read_google_token_response(std::string_view body);
fw::Result<GoogleIdTokenResponse> read_google_id_token_response(std::string_view body);

// Compact JSON, members in declaration order, non-ASCII as UTF-8.
fw::Result<std::string> stored_google_token_json(const StoredGoogleToken& token);

}  // namespace zelv
