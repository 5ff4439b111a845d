/*
 * Lists the serial port names from a port directory, the system's by default. An enumeration
 * failure becomes a message that carries the library's own error text.
 */
#include "src/printer/discovery_serial.hpp"

#include <fmt/format.h>

namespace zelv::printer {
namespace {

constexpr std::string_view enumeration_failed_text = "libserialport enumeration failed: {}";

}  // namespace

fw::Result<std::vector<std::string>> list_serial_port_names(platform::SerialPortDirectory& ports) {
    auto names = ports.port_names();
    if (!names)
        return fw::fail(fmt::format(enumeration_failed_text, names.error()));
    return names;
}

fw::Result<std::vector<std::string>> list_serial_port_names() {
    return list_serial_port_names(platform::system_serial_ports());
}

}  // namespace zelv::printer
