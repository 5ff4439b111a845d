#pragma once
// The names of the system's serial ports.

#include <string>
#include <vector>

#include "framework/base/result.hpp"
#include "src/platform/serial_ports.hpp"

namespace zelv::printer {

// Every port name in the library's order: not sorted, filtered or deduplicated.
fw::Result<std::vector<std::string>> list_serial_port_names(platform::SerialPortDirectory& ports);
fw::Result<std::vector<std::string>> list_serial_port_names();

}  // namespace zelv::printer
