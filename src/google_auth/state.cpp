/*
 * Makes the values that tie a redirect and an exchange to their start. The state comes from a
 * random UUID. The verifier is 32 random bytes in unpadded base64url, and the challenge is the
 * SHA-256 of the verifier's text, encoded the same way.
 */
#include "src/google_auth/state.hpp"

#include <array>
#include <cstdint>
#include <span>

#include <sodium.h>

#include "framework/base/base64.hpp"
#include "framework/os/random_token.hpp"
#include "src/platform/random_uuid.hpp"

namespace zelv {

namespace {

// 32 bytes give 44 base64 characters ending in one "=", hence 43 once unpadded.
constexpr std::size_t verifier_bytes = 32;

// Turns standard base64 into the URL alphabet: the trailing "=" padding is dropped, then "+"
// becomes "-" and "/" becomes "_".
std::string base64url_unpadded(std::span<const std::uint8_t> bytes) {
    std::string text = fw::encode_base64(bytes);
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& character : text) {
        if (character == '+')
            character = '-';
        else if (character == '/')
            character = '_';
    }
    return text;
}

}  // namespace

fw::Result<std::string> make_oauth_state() { return platform::random_uuid_simple(); }

fw::Result<PkcePair> make_pkce_pair() {
    std::array<std::uint8_t, verifier_bytes> random{};
    // A failure of the random source returns its text before any value is made.
    FW_TRY(fw::random_bytes(random));
    std::string verifier = base64url_unpadded(random);
    std::string challenge = pkce_s256_challenge(verifier);
    return PkcePair{std::move(verifier), std::move(challenge)};
}

std::string pkce_s256_challenge(std::string_view verifier) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    // Hashes the verifier's ASCII text, not the random bytes behind it, as the challenge must be
    // checkable from the text.
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    return base64url_unpadded(digest);
}

}  // namespace zelv
