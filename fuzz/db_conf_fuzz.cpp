// Whatever the text, db.conf reads to settings, and those settings written as first
// launch writes them read back to the same settings.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/backend/postgres/db_conf_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto config = zelv::parse_db_conf(std::string_view(reinterpret_cast<const char*>(data), size));
    if (zelv::parse_db_conf(zelv::format_db_conf(config)) != config)
        std::abort();
    return 0;
}
