#include "src/printer/usb_error_text.hpp"

#include "src/platform/usb.hpp"

namespace zelv::printer {

namespace usb_code = platform::usb_code;

// Maps a USB library result code to the fixed English text used in USB messages.
std::string_view usb_error_text(int code) {
    switch (code) {
    case usb_code::io: return "Input/Output Error";
    case usb_code::invalid_param: return "Invalid parameter";
    case usb_code::access: return "Access denied (insufficient permissions)";
    case usb_code::no_device: return "No such device (it may have been disconnected)";
    case usb_code::not_found: return "Entity not found";
    case usb_code::busy: return "Resource busy";
    case usb_code::timeout: return "Operation timed out";
    case usb_code::overflow: return "Overflow";
    case usb_code::pipe: return "Pipe error";
    case usb_code::interrupted: return "System call interrupted (perhaps due to signal)";
    case usb_code::no_mem: return "Insufficient memory";
    case usb_code::not_supported: return "Operation not supported or unimplemented on this platform";
    // Any code not listed above, success included, gets this text, so the result is never empty.
    default: return "Other error";
    }
}

}  // namespace zelv::printer
