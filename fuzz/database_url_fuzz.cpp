// Whatever the text, a connection URL reads to settings or fails; settings it read
// build a URL that reads back to them, the password percent-encoded.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/base/percent_encoding.hpp"
#include "src/backend/postgres/db_conf_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto config = zelv::parse_dsn(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!config)
        return 0;
    auto again = zelv::parse_dsn(zelv::build_database_url(*config));
    if (!again)
        std::abort();
    again->password = fw::percent_decode(again->password);
    if (*again != *config)
        std::abort();
    return 0;
}
