#pragma once
// Strict Base64 (RFC 4648, standard alphabet, canonical padding) for byte payloads
// that the page sends and for tests that build them.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/result.hpp"

namespace fw {

// Refuses everything but the canonical encoding: the length a multiple of four,
// "=" only where the data needs it, no blanks or line breaks, and zero unused bits
// in the last symbol. The failure texts are "Invalid symbol {byte}, offset {offset}.",
// "Invalid input length: {length}", "Invalid last symbol {byte}, offset {offset}."
// and "Invalid padding". The empty text decodes to no bytes.
Result<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// The canonical encoding, padded with "=".
std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace fw
