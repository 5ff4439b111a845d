#pragma once
// Version-4 UUIDs (RFC 9562) from the system's random source: the instance secrets, the
// password of a first-launch db.conf and the state value of each OAuth flow.

#include <array>
#include <cstdint>
#include <string>

#include "framework/base/result.hpp"

namespace zelv::platform {

// A random version-4 UUID in its simple form: 32 lower-case hexadecimal digits, no
// hyphens. Its bytes come from fw::random_bytes, which waits for the kernel's source
// to be seeded rather than take weaker ones; the failure text is that source's.
fw::Result<std::string> random_uuid_simple();

// The simple form of the version-4 UUID made of these bytes: the version nibble set to
// 4 and the variant bits to 10, the other 122 bits as given.
std::string uuid_v4_simple(std::array<std::uint8_t, 16> bytes);

}  // namespace zelv::platform
