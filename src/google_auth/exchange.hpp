#pragma once
// The token exchange: the authorisation code traded for tokens at the provider's
// token endpoint over HTTPS.

#include <string>
#include <string_view>

#include "framework/base/result.hpp"
#include "src/google_auth/flows.hpp"
#include "src/google_auth/settings.hpp"

namespace zelv {

// POSTs the form code, client_id, client_secret, redirect_uri, grant_type and
// code_verifier, and gives the answer's body as text. A failure to connect, send or
// receive, or a status of 400 and above fails with the client's description, before
// the body is read; a body that is not UTF-8 fails on its own.
fw::Result<std::string> exchange_code_for_tokens(const GoogleAuthSettings& settings, const GoogleFlow& flow,
                                                 std::string_view code, std::string_view code_verifier);

}  // namespace zelv
