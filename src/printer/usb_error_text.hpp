#pragma once
// The texts our USB messages carry for the USB library's result codes.

#include <string_view>

namespace zelv::printer {

// For example "Operation timed out" for usb_code::timeout; "Other error" for
// any code the table does not name.
std::string_view usb_error_text(int code);

}  // namespace zelv::printer
