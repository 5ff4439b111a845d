// Whatever the text, the manifest reader gives a manifest or one failure, and a date
// it read writes back to a text that it reads again to the same date.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/plugins/updater/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto manifest = fw::read_update_manifest(text, "linux-x86_64");
    if (manifest && manifest->pub_date) {
        auto written = fw::format_rfc3339(*manifest->pub_date);
        if (!written)
            std::abort();
        auto again = fw::parse_rfc3339(*written);
        if (!again || fw::format_rfc3339(*again) != written)
            std::abort();
    }
    (void)fw::parse_rfc3339(text);
    return 0;
}
