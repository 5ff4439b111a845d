#pragma once
// The serial ports the system knows of, as the serial-port library lists them.

#include <string>
#include <vector>

#include "framework/base/result.hpp"

namespace zelv::platform {

class SerialPortDirectory {
public:
    virtual ~SerialPortDirectory() = default;

    // The name of every port in the library's order; the failure text is the
    // library's description of the error.
    virtual fw::Result<std::vector<std::string>> port_names() = 0;
};

// libserialport's list of this system's ports.
SerialPortDirectory& system_serial_ports();

}  // namespace zelv::platform
