// Whatever the text, decoding gives bytes or one of the four failures, and bytes
// that decoded encode back to the very same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/base/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = fw::decode_base64(text);
    if (decoded && fw::encode_base64(*decoded) != text)
        std::abort();
    return 0;
}
