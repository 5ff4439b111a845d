// The state value and the PKCE pair of a start.

#include <gtest/gtest.h>

#include <set>

#include "src/google_auth/state.hpp"

namespace zelv {
namespace {

// Thirty-two fresh states must each be 32 lowercase hex digits with the version and variant
// nibbles of a random UUID, and no two may be equal.
TEST(OAuthState, IsARandomUuidInItsSimpleForm) {
    std::set<std::string> seen;
    for (int round = 0; round < 32; ++round) {
        const auto made = make_oauth_state();
        ASSERT_TRUE(made) << made.error();
        const std::string& state = *made;
        ASSERT_EQ(state.size(), 32u) << state;
        EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos) << state;
        EXPECT_EQ(state[12], '4') << state;                                       // Version 4.
        EXPECT_NE(std::string_view("89ab").find(state[16]), std::string::npos) << state;  // RFC 4122 variant.
        seen.insert(state);
    }
    EXPECT_EQ(seen.size(), 32u);
}

TEST(Pkce, ChallengeIsTheBase64UrlOfTheVerifiersSha256) {
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(pkce_s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    auto first = make_pkce_pair();
    auto second = make_pkce_pair();
    ASSERT_TRUE(first && second);
    // The verifier is 43 characters from the base64url alphabet without padding, and its challenge
    // must match the function checked against the known example above.
    EXPECT_EQ(first->verifier.size(), 43u);
    EXPECT_EQ(first->verifier.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(first->challenge, pkce_s256_challenge(first->verifier));
    // Two pairs made in a row must differ, showing that the verifier is not fixed.
    EXPECT_NE(first->verifier, second->verifier);
}

}  // namespace
}  // namespace zelv
