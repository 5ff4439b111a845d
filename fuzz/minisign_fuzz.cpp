// Whatever the text, the minisign readers give a key or signature or one failure,
// and verifying what they read against any data never crashes.
#include <cstdint>
#include <string_view>

#include "framework/plugins/updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto key = fw::minisign::read_public_key(text);
    auto signature = fw::minisign::read_signature(text);
    if (key && signature)
        (void)fw::minisign::verify(*key, *signature, {data, size});
    return 0;
}
