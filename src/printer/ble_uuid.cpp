#include "src/printer/ble_uuid.hpp"

#include "framework/base/unicode_text.hpp"

namespace zelv::printer {

namespace {

constexpr std::string_view base_uuid_prefix = "0000";
constexpr std::string_view base_uuid_suffix = "-0000-1000-8000-00805f9b34fb";
constexpr std::size_t short_uuid_length = 4;

}  // namespace

std::string normalize_ble_uuid(std::string_view uuid) {
    std::string lowered = fw::to_lower_root(fw::trim_white_space(uuid));
    // Bytes, not characters: "2AF1" qualifies, four two-byte letters do not.
    if (lowered.size() != short_uuid_length)
        return lowered;
    return std::string(base_uuid_prefix) + lowered + std::string(base_uuid_suffix);
}

}  // namespace zelv::printer
