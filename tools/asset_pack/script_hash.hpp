#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace asset_pack {

// "'sha256-" + standard Base64 of the SHA-256 digest of the bytes + "'", the form a
// content-security policy names a script by.
std::string script_hash(std::span<const std::uint8_t> bytes);

}  // namespace asset_pack
