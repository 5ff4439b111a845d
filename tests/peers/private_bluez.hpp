#pragma once
// BlueZ's D-Bus API served by python3-dbusmock's bluez5 template on a system bus of
// the test's own: a dbus-daemon on a Unix socket in a scratch directory, which this
// process's clients reach through DBUS_SYSTEM_BUS_ADDRESS. The template has
// adapters and devices, made to scan and connect as bluetoothd does by
// private_bluez_template.py; GATT services and characteristics are added as plain
// mock objects, and what was written is read back from the mock's call log, or
// from its record of what the characteristics took.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/child_process.hpp"
#include "tests/peers/scoped_env.hpp"

namespace sdbus {
class IConnection;
}

namespace zelv::peers {

// One call that the mock logged: its arguments, as far as the test reads them.
struct MockedWrite {
    std::vector<std::uint8_t> value;
    std::string type;  // The "type" option: "request" or "command".
};

// One write that a characteristic took, as the mock recorded it.
struct RecordedWrite {
    std::string characteristic;  // Its object path.
    std::string sender;          // The bus name of the client that wrote.
    std::vector<std::uint8_t> value;
};

// What a device in range does with a Connect.
enum class LeDevice {
    Printer,      // Connects and resolves its services.
    Beacon,       // Takes no connection: BlueZ forgets it when the scan stops.
    Unanswering,  // The Connect stays pending until a Disconnect of the device cancels it.
};

class PrivateBluez {
public:
    // Starts the bus and the mock in `dir`. Throws when they do not come up.
    explicit PrivateBluez(const std::filesystem::path& dir);
    ~PrivateBluez();
    PrivateBluez(const PrivateBluez&) = delete;
    PrivateBluez& operator=(const PrivateBluez&) = delete;

    // The adapter's object path, e.g. /org/bluez/hci0.
    std::string add_adapter(const std::string& name);
    // A device in range of the adapter, advertising `name` at `rssi`: a discovery sees
    // it (gives it its RSSI) while it runs. Its object path.
    std::string add_device(const std::string& adapter, const std::string& address, const std::string& name,
                           std::int16_t rssi, LeDevice kind = LeDevice::Printer);
    // A paired device that is switched off: its object is there, without RSSI, no
    // discovery sees it, and a Connect stays pending until a Disconnect. Its object path.
    std::string add_paired_off_device(const std::string& adapter, const std::string& address,
                                      const std::string& name);
    // Connects the device to this computer, as another program of it would.
    void connect(const std::string& device_path);
    // Disconnects the device, as another program would: a Connect pending on it fails.
    void disconnect(const std::string& device_path);
    // A primary service of the device; its object path.
    std::string add_service(const std::string& device_path, const std::string& uuid);
    // A characteristic of the service with BlueZ's flag names; its object path. As
    // BlueZ's, it refuses writes while its device is not connected.
    std::string add_characteristic(const std::string& service_path, const std::string& uuid,
                                   const std::vector<std::string>& flags);

    // Gives the object's method a body of the mock's own: Python code run on each call.
    void replace_method(const std::string& path, const std::string& interface, const std::string& method,
                        const std::string& in_signature, const std::string& code);

    // The WriteValue calls of a characteristic, in order.
    std::vector<MockedWrite> writes(const std::string& characteristic_path) const;
    // Every write that any characteristic took, in the order they arrived.
    std::vector<RecordedWrite> recorded_writes() const;
    // How often the object's method was called.
    std::size_t calls(const std::string& path, const std::string& method) const;
    // How many connections the bus has besides the mock's and this helper's own: those
    // of the clients under test.
    std::size_t client_connections() const;

private:
    std::optional<ScopedEnv> m_address;
    std::optional<ChildProcess> m_bus;
    std::optional<ChildProcess> m_mock;
    std::unique_ptr<sdbus::IConnection> m_connection;
    std::map<std::string, int> m_children;  // Services and characteristics made per parent.
};

}  // namespace zelv::peers
