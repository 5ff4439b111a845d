#pragma once
// The configured characteristic UUID as the print path compares it. Free of Asio,
// like every text routine.

#include <string>
#include <string_view>

namespace zelv::printer {

// Trimmed and lower-cased; a 16-bit form of exactly four characters is expanded
// with the Bluetooth base UUID. Anything else is returned as it is, unvalidated.
std::string normalize_ble_uuid(std::string_view uuid);

}  // namespace zelv::printer
