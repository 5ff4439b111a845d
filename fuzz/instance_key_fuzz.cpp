// Whatever the text, instance.key gives two secrets of at least 32 bytes or none, and
// a pair it read writes to a text that reads back to the same pair.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/backend/instance_key_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto secrets = zelv::read_instance_key(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!secrets)
        return 0;
    if (secrets->jwt_secret.size() < 32 || secrets->hmac_key.size() < 32)
        std::abort();
    if (zelv::read_instance_key(zelv::instance_key_text(*secrets)) != secrets)
        std::abort();
    return 0;
}
