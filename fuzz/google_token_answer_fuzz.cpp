// Any body reads as each token answer or fails with one message; an accepted
// answer's texts are valid UTF-8, as the JSON reader guarantees.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/base/utf8.hpp"
#include "src/google_auth_token_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    if (auto tokens = zelv::read_google_token_response(body)) {
        if (!fw::is_utf8(tokens->access_token) || !fw::is_utf8(tokens->token_type))
            std::abort();
    }
    if (auto id = zelv::read_google_id_token_response(body); id && !fw::is_utf8(id->id_token))
        std::abort();
    return 0;
}
