/*
 * Hashes the bytes with libsodium's SHA-256 and Base64-encodes the 32-byte digest, padding
 * included, into 44 characters.
 */
#include "tools/asset_pack/script_hash.hpp"

#include <array>

#include <sodium.h>

namespace asset_pack {

std::string script_hash(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    constexpr std::size_t encoded_size =
        sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL);
    std::array<char, encoded_size> encoded{};
    sodium_bin2base64(encoded.data(), encoded.size(), digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoder writes a terminating NUL, which encoded_size counts.
    return "'sha256-" + std::string(encoded.data()) + "'";
}

}  // namespace asset_pack
