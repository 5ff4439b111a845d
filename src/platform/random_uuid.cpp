#include "src/platform/random_uuid.hpp"

#include <uuid/uuid.h>

namespace zelv::platform {

std::string random_uuid_simple() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (unsigned char byte : uuid) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xF]);
    }
    return text;
}

}  // namespace zelv::platform
