// Any UTF-8 request line gives a code or none, and decoding never leaves UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/base/utf8.hpp"
#include "src/google_auth/query.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    if (!fw::is_utf8(line))
        return 0;
    if (!fw::is_utf8(zelv::decode_query_value(line)))
        std::abort();
    if (auto code = zelv::code_from_request_line(line, "0123456789abcdef0123456789abcdef"); code && !fw::is_utf8(*code))
        std::abort();
    return 0;
}
