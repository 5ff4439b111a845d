#pragma once

#include <string>

namespace zelv::platform {

// A version-4 UUID from the system's random source in its simple form: 32 lower-case
// hexadecimal digits, no hyphens.
std::string random_uuid_simple();

}  // namespace zelv::platform
