// A URL that parses serialises to a text that parses back to itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/base/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto url = fw::parse_url(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!url)
        return 0;
    auto again = fw::parse_url(url->href());
    if (!again || again->href() != url->href())
        std::abort();
    return 0;
}
