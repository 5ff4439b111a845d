#pragma once
// minisign public keys and signatures, read from their text files and checked with
// libsodium. Free of Asio and coroutines: the fuzzers build this file with clang.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "framework/base/result.hpp"

namespace fw::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};  // Ed25519 over the BLAKE2b-512 hash of the file.
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};  // Ed25519 over `signature` and the trusted comment.
};

// A public-key file: an untrusted comment line, then the Base64 key line.
Result<PublicKey> read_public_key(std::string_view file);

// A signature file: an untrusted comment line, the Base64 signature line, the trusted
// comment line and the Base64 global signature. Only the prehashed form is taken; the
// legacy form, which signs the whole file unhashed, is refused.
Result<Signature> read_signature(std::string_view file);

// The whole check that `minisign -V` makes: the key id, the signature of the data's
// hash, and the global signature over the trusted comment.
Status verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);

// The same check of a file, read piece by piece: a package of any size is hashed with
// little memory.
Status verify_file(const PublicKey& key, const Signature& signature, const std::filesystem::path& file);

}  // namespace fw::minisign
