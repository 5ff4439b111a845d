#include "src/google_auth/state.hpp"

#include <array>
#include <cstdint>
#include <span>

#include <sodium.h>
#include <sys/random.h>
#include <uuid/uuid.h>

#include "framework/base/base64.hpp"
#include "framework/os/os_error.hpp"

namespace zelv {

namespace {

constexpr std::size_t verifier_bytes = 32;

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

std::string make_oauth_state() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    std::array<char, 37> text{};
    uuid_unparse_lower(uuid, text.data());
    std::string simple;
    for (const char character : std::string_view(text.data()))
        if (character != '-')
            simple += character;
    return simple;
}

fw::Result<PkcePair> make_pkce_pair() {
    // Up to 256 bytes come whole from getrandom, never cut short by a signal.
    std::array<std::uint8_t, verifier_bytes> random{};
    if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size()))
        return fw::fail(fw::last_os_error_text());
    std::string verifier = base64url_unpadded(random);
    std::string challenge = pkce_s256_challenge(verifier);
    return PkcePair{std::move(verifier), std::move(challenge)};
}

std::string pkce_s256_challenge(std::string_view verifier) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    return base64url_unpadded(digest);
}

}  // namespace zelv
