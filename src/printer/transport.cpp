/*
 * Picks the opener for the alternative held in a ConnectionConfig and widens each concrete
 * transport result to a PrinterTransport. as_transport passes a failure on unchanged or moves the
 * owned pointer into the base type. A Bluetooth LE connection gets a fixed refusal instead of a
 * transport.
 */
#include "src/printer/transport.hpp"

#include "src/printer/serial_transport.hpp"
#include "src/printer/spooler_transport.hpp"
#include "src/printer/tcp_transport.hpp"
#include "src/printer/usb_transport.hpp"

namespace zelv::printer {
namespace {

constexpr std::string_view ble_refused_text = "BLE bağlantısı senkron transport ile açılamaz (ble modülü kullanılır).";

// On failure the opener's own message reaches the caller untouched; on success ownership moves
// from the concrete pointer to the base pointer.
template <class Transport>
fw::Result<std::unique_ptr<PrinterTransport>> as_transport(fw::Result<std::unique_ptr<Transport>> opened) {
    if (!opened)
        return std::move(opened).take_failure();
    return std::unique_ptr<PrinterTransport>(std::move(opened).value());
}

// std::visit needs an overload here for every alternative, so a new connection type without one
// fails to compile.
struct Opener {
    fw::Result<std::unique_ptr<PrinterTransport>> operator()(const UsbConnection& usb) const {
        return as_transport(open_usb_transport(usb.vendor_id, usb.product_id));
    }
    fw::Result<std::unique_ptr<PrinterTransport>> operator()(const SerialConnection& serial) const {
        return as_transport(open_serial_transport(serial.port, serial.baud_rate));
    }
    fw::Result<std::unique_ptr<PrinterTransport>> operator()(const TcpConnection& tcp) const {
        return as_transport(open_tcp_transport(tcp.ip, tcp.port));
    }
    fw::Result<std::unique_ptr<PrinterTransport>> operator()(const SystemConnection& system) const {
        return as_transport(open_spooler_transport(system.name));
    }
    fw::Result<std::unique_ptr<PrinterTransport>> operator()(const BleConnection&) const {
        return fw::fail(ble_refused_text);
    }
};

}  // namespace

fw::Result<std::unique_ptr<PrinterTransport>> open_transport(const ConnectionConfig& connection) {
    return std::visit(Opener{}, connection);
}

}  // namespace zelv::printer
