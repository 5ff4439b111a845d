#pragma once
// The page's discovery commands. Each body enumerates afresh, blocking the thread of
// the runtime's pool for blocking work that runs it meanwhile, and answers its call
// exactly once.

#include "framework/ipc/invoke.hpp"

namespace zelv::printer {

// No arguments; each answers a JSON array.
void discover_system_printers(const fw::Invoke& invoke);
void discover_usb_printers(const fw::Invoke& invoke);
void list_serial_ports(const fw::Invoke& invoke);

// Arguments `ip`, `port`; answers whether the address accepts a connection.
void test_tcp_connection(const fw::Invoke& invoke);
// Arguments `subnet`, optional `port` (9100 when absent or null); answers the hosts
// of the /24 network that accepted a connection.
void discover_network_printers(const fw::Invoke& invoke);

}  // namespace zelv::printer
