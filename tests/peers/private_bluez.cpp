/*
 * Runs a private dbus-daemon and python3-dbusmock's bluez5 template as child processes and drives
 * them through one sdbus-c++ connection. The constructor writes the bus configuration, sets
 * DBUS_SYSTEM_BUS_ADDRESS for the object's life and starts the daemon. It polls until a connection
 * succeeds, then starts the mock and polls until org.bluez has an owner. Adapters, devices and
 * characteristics are added through the template's org.bluez.Mock methods, and services and method
 * bodies through dbusmock's generic org.freedesktop.DBus.Mock ones. What was written is read back
 * from the mock's call log or its record of writes.
 */
#include "tests/peers/private_bluez.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <sdbus-c++/sdbus-c++.h>

#include "tests/peers/file_content.hpp"
#include "tests/peers/wait_until.hpp"

namespace zelv::peers {
namespace {

namespace fs = std::filesystem;

// C texts: sdbus-c++ takes names and arguments as C texts or std::string, not views.
constexpr const char* bluez = "org.bluez";
constexpr const char* bus_daemon_name = "org.freedesktop.DBus";
constexpr const char* mock_interface = "org.freedesktop.DBus.Mock";
constexpr const char* bluez_mock_interface = "org.bluez.Mock";
constexpr const char* device_interface = "org.bluez.Device1";
// The limit for each of the two start-up waits.
constexpr auto start_limit = std::chrono::seconds(30);
// ZELV_SOURCE_DIR is joined to the rest as adjacent string literals, at compile time.
constexpr const char* template_file = ZELV_SOURCE_DIR "/tests/peers/private_bluez_template.py";

// The template's names for LeDevice.
const char* kind_name(LeDevice kind) {
    // Each enumerator returns its template name; the empty text after the switch is reached only
    // for a value outside the enumeration.
    switch (kind) {
    case LeDevice::Printer:
        return "printer";
    case LeDevice::Beacon:
        return "beacon";
    case LeDevice::Unanswering:
        return "unanswering";
    }
    return "";
}

// The last path segment: /org/bluez/hci0 gives hci0. A path without '/' gives the whole text,
// because rfind's npos plus one wraps to 0.
std::string adapter_name(const std::string& adapter_path) { return adapter_path.substr(adapter_path.rfind('/') + 1); }

// A system-type bus that listens only on the given socket, with a default policy that lets any
// user own any name and send or receive anything. This lets the mock take org.bluez without the
// system's policy files.
std::string bus_config(const fs::path& socket) {
    return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" + socket.string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
}

// Gives null while the daemon is not yet listening, so wait_until keeps polling. The bus address
// comes from DBUS_SYSTEM_BUS_ADDRESS, which the constructor sets first.
std::unique_ptr<sdbus::IConnection> try_connect() {
    try {
        return sdbus::createSystemBusConnection();
    } catch (const sdbus::Error&) {
        return nullptr;
    }
}

// A new proxy on the bus daemon itself, made for each call.
std::unique_ptr<sdbus::IProxy> bus_daemon(sdbus::IConnection& connection) {
    return sdbus::createProxy(connection, bus_daemon_name, "/org/freedesktop/DBus");
}

// Asks the daemon whether any connection owns the name. The constructor uses this to learn that
// the mock has registered org.bluez.
bool has_owner(sdbus::IConnection& connection, const std::string& name) {
    bool owned = false;
    bus_daemon(connection)
        ->callMethod("NameHasOwner")
        .onInterface(bus_daemon_name)
        .withArguments(name)
        .storeResultsTo(owned);
    return owned;
}

void call_device(sdbus::IConnection& connection, const std::string& device_path, const char* method) {
    sdbus::createProxy(connection, bluez, device_path)->callMethod(method).onInterface(device_interface);
}

// Turns ChildProcess::start's error result into an exception, since a constructor can report
// failure only by throwing.
ChildProcess started(const ChildOptions& options) {
    auto child = ChildProcess::start(options);
    if (!child)
        throw std::runtime_error(child.error());
    return std::move(*child);
}

using Methods = std::vector<sdbus::Struct<std::string, std::string, std::string, std::string>>;
using CallLog = std::vector<sdbus::Struct<std::uint64_t, std::vector<sdbus::Variant>>>;

// The calls of one method of one object, as the mock logged them: time and arguments.
CallLog method_calls(sdbus::IConnection& connection, const std::string& path, const std::string& method) {
    CallLog logged;
    // GetMethodCalls keeps only the calls of the named method, each with its timestamp and its
    // arguments as variants.
    sdbus::createProxy(connection, bluez, path)
        ->callMethod("GetMethodCalls")
        .onInterface(mock_interface)
        .withArguments(method)
        .storeResultsTo(logged);
    return logged;
}

}  // namespace

PrivateBluez::PrivateBluez(const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path socket = dir / "system_bus_socket";
    write_file_text(dir / "bus.conf", bus_config(socket));
    // Set before any connection is made, so both this object's connection and clients under test
    // in this process reach the private bus. ScopedEnv restores the old value when the object
    // goes.
    m_address.emplace("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + socket.string());
    // --nofork keeps the daemon as the child that ChildProcess stops; its output goes to bus.log.
    m_bus.emplace(started({.argv = {"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork",
                                    "--nopidfile"},
                           .output_file = (dir / "bus.log").string()}));
    // The lambda keeps the first connection that succeeds in m_connection, and every later call
    // uses it.
    if (!wait_until(start_limit, [this] { return (m_connection = try_connect()) != nullptr; }))
        throw std::runtime_error("the private system bus did not come up");
    // Debian's python3: the one first on PATH may lack the dbus module.
    m_mock.emplace(started({.argv = {"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", template_file},
                            .output_file = (dir / "dbusmock.log").string()}));
    // An owner of org.bluez shows that the template has loaded and can take calls.
    if (!wait_until(start_limit, [this] { return has_owner(*m_connection, bluez); }))
        throw std::runtime_error("dbusmock's bluez5 did not come up; see " + (dir / "dbusmock.log").string());
}

// Drops this object's connection, then stops the mock and after it the daemon. m_address, declared
// first, is destroyed last, so the environment is restored after both have stopped.
PrivateBluez::~PrivateBluez() {
    m_connection.reset();
    if (m_mock)
        m_mock->stop();
    if (m_bus)
        m_bus->stop();
}

std::string PrivateBluez::add_adapter(const std::string& name) {
    std::string path;
    // The template's AddAdapter takes the adapter name and a system name, always zelv-test here,
    // and returns the new object path.
    sdbus::createProxy(*m_connection, bluez, "/")
        ->callMethod("AddAdapter")
        .onInterface(bluez_mock_interface)
        .withArguments(name, std::string("zelv-test"))
        .storeResultsTo(path);
    return path;
}

std::string PrivateBluez::add_device(const std::string& adapter, const std::string& address, const std::string& name,
                                     std::int16_t rssi, LeDevice kind) {
    std::string path;
    // The template wants the adapter's short name rather than its path, and kind picks the
    // device's Connect behaviour by the template's name for it.
    sdbus::createProxy(*m_connection, bluez, "/")
        ->callMethod("AddLeDevice")
        .onInterface(bluez_mock_interface)
        .withArguments(adapter_name(adapter), address, name, rssi, std::string(kind_name(kind)))
        .storeResultsTo(path);
    return path;
}

std::string PrivateBluez::add_paired_off_device(const std::string& adapter, const std::string& address,
                                                const std::string& name) {
    std::string path;
    // Same short-name conversion as add_device; this device has no RSSI and no kind.
    sdbus::createProxy(*m_connection, bluez, "/")
        ->callMethod("AddPairedOffDevice")
        .onInterface(bluez_mock_interface)
        .withArguments(adapter_name(adapter), address, name)
        .storeResultsTo(path);
    return path;
}

void PrivateBluez::connect(const std::string& device_path) { call_device(*m_connection, device_path, "Connect"); }

void PrivateBluez::disconnect(const std::string& device_path) {
    call_device(*m_connection, device_path, "Disconnect");
}

std::string PrivateBluez::add_service(const std::string& device_path, const std::string& uuid) {
    // Children are numbered per parent from 1: the first service of <device> is <device>/service1,
    // the next <device>/service2. m_children is keyed by the parent's path and shared with
    // characteristics.
    const std::string path = device_path + "/service" + std::to_string(++m_children[device_path]);
    // A GattService1 object with Primary set. The empty Methods list gives it properties only.
    const std::map<std::string, sdbus::Variant> properties{
        {"UUID", uuid}, {"Device", sdbus::ObjectPath(device_path)}, {"Primary", true}};
    // Services use dbusmock's generic AddObject, while characteristics use the template's
    // AddCharacteristic.
    sdbus::createProxy(*m_connection, bluez, "/")
        ->callMethod("AddObject")
        .onInterface(mock_interface)
        .withArguments(path, std::string("org.bluez.GattService1"), properties, Methods{});
    return path;
}

std::string PrivateBluez::add_characteristic(const std::string& service_path, const std::string& uuid,
                                             const std::vector<std::string>& flags) {
    // Uses the same counter map as services: the first characteristic of <service> is
    // <service>/char1.
    const std::string path = service_path + "/char" + std::to_string(++m_children[service_path]);
    sdbus::createProxy(*m_connection, bluez, "/")
        ->callMethod("AddCharacteristic")
        .onInterface(bluez_mock_interface)
        .withArguments(path, service_path, uuid, flags);
    return path;
}

void PrivateBluez::replace_method(const std::string& path, const std::string& interface, const std::string& method,
                                  const std::string& in_signature, const std::string& code) {
    // AddMethod takes the interface, name, in signature, out signature and code. The out signature
    // is left empty, so the method returns nothing.
    sdbus::createProxy(*m_connection, bluez, path)
        ->callMethod("AddMethod")
        .onInterface(mock_interface)
        .withArguments(interface, method, in_signature, std::string(), code);
}

std::vector<MockedWrite> PrivateBluez::writes(const std::string& characteristic_path) const {
    std::vector<MockedWrite> writes;
    // In each logged WriteValue, argument 0 is the byte array and argument 1 the options map. The
    // map must hold "type": at() throws std::out_of_range when an argument or that entry is
    // missing.
    for (const auto& call : method_calls(*m_connection, characteristic_path, "WriteValue")) {
        const auto& args = call.get<1>();
        const auto options = args.at(1).get<std::map<std::string, sdbus::Variant>>();
        writes.push_back({args.at(0).get<std::vector<std::uint8_t>>(), options.at("type").get<std::string>()});
    }
    return writes;
}

std::vector<RecordedWrite> PrivateBluez::recorded_writes() const {
    std::vector<sdbus::Struct<std::string, std::string, std::vector<std::uint8_t>>> recorded;
    // RecordedWrites returns (characteristic, sender, value) triples; each is moved into a
    // RecordedWrite, in the order given.
    sdbus::createProxy(*m_connection, bluez, "/")
        ->callMethod("RecordedWrites")
        .onInterface(bluez_mock_interface)
        .storeResultsTo(recorded);
    std::vector<RecordedWrite> writes;
    for (auto& write : recorded)
        writes.push_back({std::move(write.get<0>()), std::move(write.get<1>()), std::move(write.get<2>())});
    return writes;
}

std::size_t PrivateBluez::calls(const std::string& path, const std::string& method) const {
    // The number of calls to the method on that object that the mock logged.
    return method_calls(*m_connection, path, method).size();
}

std::size_t PrivateBluez::client_connections() const {
    std::vector<std::string> names;
    std::string mock;
    bus_daemon(*m_connection)->callMethod("ListNames").onInterface(bus_daemon_name).storeResultsTo(names);
    bus_daemon(*m_connection)
        ->callMethod("GetNameOwner")
        .onInterface(bus_daemon_name)
        .withArguments(std::string(bluez))
        .storeResultsTo(mock);
    const std::string own = m_connection->getUniqueName();
    return std::ranges::count_if(
        names, [&](const std::string& name) { return name.starts_with(':') && name != mock && name != own; });
}

}  // namespace zelv::peers
