#pragma once
// The values that bind a redirect and a token exchange to the start that opened the
// browser: the state value and the PKCE verifier with its S256 challenge.

#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace zelv {

// 32 lower-case hexadecimal characters: a random version-4 UUID without its dashes.
// The failure text is the system's, when its random source cannot be read.
fw::Result<std::string> make_oauth_state();

struct PkcePair {
    std::string verifier;   // 43 characters of the base64url alphabet, from 32 random bytes.
    std::string challenge;  // pkce_s256_challenge(verifier).
};

// The failure text is the system's, when its random source cannot be read.
fw::Result<PkcePair> make_pkce_pair();

// base64url, without padding, of the SHA-256 of the verifier's bytes.
std::string pkce_s256_challenge(std::string_view verifier);

}  // namespace zelv
