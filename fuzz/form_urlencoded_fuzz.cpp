// Parsing what the serialiser wrote gives the same pairs back.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/base/form_urlencoded.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto pairs = fw::parse_form_urlencoded(std::string_view(reinterpret_cast<const char*>(data), size));
    if (fw::parse_form_urlencoded(fw::serialize_form_urlencoded(pairs)) != pairs)
        std::abort();
    return 0;
}
