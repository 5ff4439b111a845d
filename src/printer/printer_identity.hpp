#pragma once
// Which printer a connection reaches, for the one-at-a-time rule of printing.

#include <optional>
#include <string>

#include "src/printer/printer_config.hpp"

namespace zelv::printer {

// The same text for two connections to one device: the Bluetooth LE device id, the
// serial port (through the links to it), the USB ids (the opener takes the first
// device with them), or the TCP endpoint that the opener connects to. None for the
// spooler, which queues its jobs itself.
std::optional<std::string> printer_identity(const ConnectionConfig& connection);

}  // namespace zelv::printer
