/*
 * Lists the serial ports through libserialport behind the SerialPortDirectory interface, turning
 * the library's return codes into failure text. The directory is a single function-local static
 * object, made on the first call.
 */
#include <libserialport.h>

#include "src/platform/serial_ports.hpp"

namespace zelv::platform {
namespace {

// libserialport has a message of its own only for failures of the system.
constexpr std::string_view invalid_argument_text = "invalid argument";
constexpr std::string_view out_of_memory_text = "out of memory";
constexpr std::string_view not_supported_text = "not supported on this system";

// Only SP_ERR_FAIL has a message from the system; SP_ERR_ARG and SP_ERR_MEM map to fixed texts,
// and SP_ERR_SUPP or any other code reads as not supported.
std::string error_text(sp_return code) {
    switch (code) {
    case SP_ERR_FAIL: {
        char* message = sp_last_error_message();
        // When there is no message, the failure text is empty.
        if (message == nullptr)
            return {};
        std::string text(message);
        sp_free_error_message(message);
        return text;
    }
    case SP_ERR_ARG: return std::string(invalid_argument_text);
    case SP_ERR_MEM: return std::string(out_of_memory_text);
    default: return std::string(not_supported_text);
    }
}

class Libserialport final : public SerialPortDirectory {
public:
    fw::Result<std::vector<std::string>> port_names() override {
        sp_port** ports = nullptr;
        // On success the library allocates a null-terminated array of ports, which
        // sp_free_port_list releases.
        if (const sp_return code = sp_list_ports(&ports); code != SP_OK)
            return fw::fail(error_text(code));
        std::vector<std::string> names;
        for (sp_port** port = ports; *port != nullptr; ++port)
            names.emplace_back(sp_get_port_name(*port));
        sp_free_port_list(ports);
        return names;
    }
};

}  // namespace

SerialPortDirectory& system_serial_ports() {
    // Made on the first call; every later call returns the same object.
    static Libserialport directory;
    return directory;
}

}  // namespace zelv::platform
