#pragma once
// The texts our USB messages carry for libusb's error codes.

#include <string_view>

namespace zelv::printer {

// For example "Operation timed out" for LIBUSB_ERROR_TIMEOUT; "Other error" for
// any code the table does not name.
std::string_view usb_error_text(int libusb_code);

}  // namespace zelv::printer
