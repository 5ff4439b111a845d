/*
 * Implements the printer discovery commands: each reads its arguments from the invoke, calls a
 * discovery routine and answers through fw::answer_with. The element_json overloads and json_array
 * turn a vector of records or plain texts into a JSON array, and as_json_array passes a failed
 * listing through unchanged. Arguments are read through FW_TRY before any probe or scan runs.
 */
#include "src/printer/discovery_commands.hpp"

#include <string>
#include <vector>

#include "framework/ipc/command_args.hpp"
#include "src/printer/discovery_network.hpp"
#include "src/printer/discovery_serial.hpp"
#include "src/printer/discovery_system.hpp"
#include "src/printer/discovery_usb.hpp"

namespace zelv::printer {
namespace {

constexpr std::string_view ip_key = "ip";
constexpr std::string_view port_key = "port";
constexpr std::string_view subnet_key = "subnet";

// Overload resolution prefers this non-template for std::string elements, which go in as JSON
// strings; every other record type goes through its to_json.
fw::OrderedJson element_json(const std::string& text) { return text; }

template <class Record>
fw::OrderedJson element_json(const Record& record) {
    return to_json(record);
}

template <class Record>
fw::OrderedJson json_array(const std::vector<Record>& records) {
    fw::OrderedJson array = fw::OrderedJson::array();
    for (const Record& record : records)
        array.push_back(element_json(record));
    return array;
}

template <class Record>
fw::Result<fw::OrderedJson> as_json_array(fw::Result<std::vector<Record>> records) {
    if (!records)
        return std::move(records).take_failure();
    return json_array(*records);
}

fw::Result<fw::OrderedJson> tcp_connection_test(const fw::Invoke& invoke) {
    const std::string ip = FW_TRY(fw::read_text_arg(invoke, ip_key));
    const std::uint16_t port = FW_TRY(fw::read_port_arg(invoke, port_key));
    return fw::OrderedJson(probe_tcp_printer(ip, port));
}

fw::Result<fw::OrderedJson> network_printers(const fw::Invoke& invoke) {
    const std::string subnet = FW_TRY(fw::read_text_arg(invoke, subnet_key));
    // The port may be absent, in which case default_network_printer_port is used; the answer is
    // the array of hosts discover_network_hosts returns.
    const std::uint16_t port =
        FW_TRY(fw::read_optional_port_arg(invoke, port_key)).value_or(default_network_printer_port);
    return json_array(discover_network_hosts(subnet, port));
}

}  // namespace

void discover_system_printers(const fw::Invoke& invoke) { fw::answer_with(invoke, as_json_array(list_system_printers())); }

void discover_usb_printers(const fw::Invoke& invoke) { fw::answer_with(invoke, as_json_array(list_usb_devices())); }

void list_serial_ports(const fw::Invoke& invoke) { fw::answer_with(invoke, as_json_array(list_serial_port_names())); }

void test_tcp_connection(const fw::Invoke& invoke) { fw::answer_with(invoke, tcp_connection_test(invoke)); }

void discover_network_printers(const fw::Invoke& invoke) { fw::answer_with(invoke, network_printers(invoke)); }

}  // namespace zelv::printer
