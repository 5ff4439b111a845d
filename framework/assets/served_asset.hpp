#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fw {

// The answer to a request of the webview to its local origin.
struct ServedAsset {
    std::vector<std::uint8_t> bytes;
    std::string media_type;
};

}  // namespace fw
