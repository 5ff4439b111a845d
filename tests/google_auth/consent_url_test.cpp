// The consent URL of each flow, parameter by parameter in order.

#include <gtest/gtest.h>

#include "src/google_auth/flows.hpp"

namespace zelv {
namespace {

TEST(ConsentUrl, CarriesTheFlowsValuesInOrderWithoutFurtherEncoding) {
    // Fields in order: client id, client secret, authorization endpoint, token endpoint, and an
    // empty CA file.
    const GoogleAuthSettings settings{"123456789012-abc.apps.googleusercontent.com", "GOCSPX-secret",
                                      "https://accounts.example/o/oauth2/v2/auth", "https://oauth2.example/token", {}};
    // The flow's values appear exactly as stored: the scope arrives already percent-encoded and
    // the redirect URI is left raw.
    EXPECT_EQ(consent_url(settings, drive_linking_flow, "0123456789abcdef0123456789abcdef", "CHALLENGE"),
              "https://accounts.example/o/oauth2/v2/auth?client_id=123456789012-abc.apps.googleusercontent.com"
              "&redirect_uri=http://localhost:9180/oauth2callback&response_type=code"
              "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file&access_type=offline&prompt=consent"
              "&state=0123456789abcdef0123456789abcdef&code_challenge=CHALLENGE&code_challenge_method=S256");
    // The sign-in flow differs in its port 9181, its scopes, online access and the select_account
    // prompt.
    EXPECT_EQ(consent_url(settings, sign_in_flow, "s", "C"),
              "https://accounts.example/o/oauth2/v2/auth?client_id=123456789012-abc.apps.googleusercontent.com"
              "&redirect_uri=http://localhost:9181/oauth2callback&response_type=code"
              "&scope=openid%20email%20profile&access_type=online&prompt=select_account"
              "&state=s&code_challenge=C&code_challenge_method=S256");
    // The client secret must never reach the browser-facing URL.
    EXPECT_EQ(consent_url(settings, sign_in_flow, "s", "C").find(settings.client_secret), std::string::npos);
}

}  // namespace
}  // namespace zelv
