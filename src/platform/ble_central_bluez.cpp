// The Bluetooth LE central over BlueZ's D-Bus API (Adapter1, Device1, GattService1,
// GattCharacteristic1, GattDescriptor1) with sdbus-c++.
//
// Threads: each central owns one connection to the system bus, whose event loop runs
// on a thread of the library's. Calls are sent asynchronously from the caller's
// thread (the library makes sending thread-safe); the reply is decoded into plain
// values on the bus thread, and the awaiting coroutine is resumed on its own
// executor. A caller that stops waiting (a bound ran out) cancels the call's
// delivery; a reply that still arrives finds its waiter gone and is dropped. Calls
// still pending when the executor's context ends are abandoned with it, so that the
// coroutine and the central it owns end on the thread that ends the context: never on
// the bus thread, which the library's leaveEventLoop would join with itself.

#include "src/platform/ble_central.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include <asio/async_result.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <sdbus-c++/sdbus-c++.h>

#include "framework/base/ascii.hpp"
#include "src/platform/pending_reply.hpp"

namespace zelv::platform {

namespace {

constexpr const char* bluez = "org.bluez";
constexpr const char* adapter_interface = "org.bluez.Adapter1";
constexpr const char* device_interface = "org.bluez.Device1";
constexpr const char* service_interface = "org.bluez.GattService1";
constexpr const char* characteristic_interface = "org.bluez.GattCharacteristic1";
constexpr const char* descriptor_interface = "org.bluez.GattDescriptor1";
constexpr const char* properties_interface = "org.freedesktop.DBus.Properties";
constexpr const char* object_manager_interface = "org.freedesktop.DBus.ObjectManager";

constexpr const char* disconnected_text = "the device is not connected";
constexpr const char* no_bus_text = "the system bus is not available";

// How often service discovery looks whether BlueZ has resolved the services.
constexpr std::chrono::milliseconds services_poll_interval{100};

// Characteristic flags as BlueZ names them, with their GATT property bits.
constexpr std::pair<std::string_view, std::uint8_t> property_flags[] = {
    {"broadcast", 0x01},
    {"read", 0x02},
    {"write-without-response", ble_write_without_response},
    {"write", ble_write_with_response},
    {"notify", 0x10},
    {"indicate", 0x20},
    {"authenticated-signed-writes", 0x40},
    {"extended-properties", 0x80},
};

// Property values as plain types, so that no message of the library leaves its thread.
using PlainValue = std::variant<std::monostate, bool, std::int16_t, std::string, std::vector<std::string>>;
using Properties = std::map<std::string, PlainValue>;
using Interfaces = std::map<std::string, Properties>;
using ObjectTree = std::map<std::string, Interfaces>;  // By object path, ascending.

PlainValue plain(const sdbus::Variant& value) {
    if (value.containsValueOfType<bool>())
        return value.get<bool>();
    if (value.containsValueOfType<std::int16_t>())
        return value.get<std::int16_t>();
    if (value.containsValueOfType<std::string>())
        return value.get<std::string>();
    if (value.containsValueOfType<sdbus::ObjectPath>())
        return std::string(value.get<sdbus::ObjectPath>());
    if (value.containsValueOfType<std::vector<std::string>>())
        return value.get<std::vector<std::string>>();
    return {};
}

Properties plain(const std::map<std::string, sdbus::Variant>& properties) {
    Properties result;
    for (const auto& [name, value] : properties)
        result.emplace(name, plain(value));
    return result;
}

template <class T>
std::optional<T> property(const Properties& properties, const std::string& name) {
    const auto found = properties.find(name);
    if (found == properties.end() || !std::holds_alternative<T>(found->second))
        return std::nullopt;
    return std::get<T>(found->second);
}

const Properties* interface_of(const Interfaces& interfaces, const char* name) {
    const auto found = interfaces.find(name);
    return found == interfaces.end() ? nullptr : &found->second;
}

fw::Result<ObjectTree> read_object_tree(sdbus::MethodReply& reply) {
    std::map<sdbus::ObjectPath, std::map<std::string, std::map<std::string, sdbus::Variant>>> objects;
    reply >> objects;
    ObjectTree tree;
    for (const auto& [path, interfaces] : objects) {
        Interfaces& plain_interfaces = tree[path];
        for (const auto& [name, properties] : interfaces)
            plain_interfaces.emplace(name, plain(properties));
    }
    return tree;
}

fw::Result<Properties> read_properties(sdbus::MethodReply& reply) {
    std::map<std::string, sdbus::Variant> properties;
    reply >> properties;
    return plain(properties);
}

fw::Result<PlainValue> read_property(sdbus::MethodReply& reply) {
    sdbus::Variant value;
    reply >> value;
    return plain(value);
}

fw::Result<std::monostate> read_nothing(sdbus::MethodReply&) { return std::monostate{}; }

// "AA:BB:CC:DD:EE:FF" as six bytes; none for any other form.
std::optional<std::array<std::uint8_t, 6>> parse_address(const std::string& text) {
    std::array<std::uint8_t, 6> bytes{};
    unsigned values[6];
    char end = 0;
    if (text.size() != 17 ||
        std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &values[0], &values[1], &values[2], &values[3],
                    &values[4], &values[5], &end) != 6)
        return std::nullopt;
    std::ranges::copy(values, bytes.begin());
    return bytes;
}

std::uint8_t property_bits(const std::vector<std::string>& flags) {
    std::uint8_t bits = 0;
    for (const auto& flag : flags)
        for (const auto& [name, bit] : property_flags)
            if (flag == name)
                bits |= bit;
    return bits;
}

// The services of one device in the object tree, with their characteristics and
// those characteristics' descriptors.
std::vector<BleService> services_of(const ObjectTree& tree, const std::string& device_path) {
    std::map<std::string, BleService> services;              // By service path.
    std::map<std::string, BleCharacteristic> characteristics;  // By characteristic path.
    std::map<std::string, std::string> service_of;             // Characteristic path to service path.
    for (const auto& [path, interfaces] : tree)
        if (const auto* service = interface_of(interfaces, service_interface);
            service && property<std::string>(*service, "Device") == device_path)
            services[path].uuid = fw::ascii_lower(property<std::string>(*service, "UUID").value_or(""));
    for (const auto& [path, interfaces] : tree) {
        const auto* characteristic = interface_of(interfaces, characteristic_interface);
        if (!characteristic)
            continue;
        const auto service = property<std::string>(*characteristic, "Service");
        if (!service || !services.contains(*service))
            continue;
        characteristics[path] = BleCharacteristic{
            .uuid = fw::ascii_lower(property<std::string>(*characteristic, "UUID").value_or("")),
            .service_uuid = services[*service].uuid,
            .properties = property_bits(property<std::vector<std::string>>(*characteristic, "Flags").value_or(std::vector<std::string>{})),
            .descriptors = {},
            .handle = path,
        };
        service_of[path] = *service;
    }
    for (const auto& [path, interfaces] : tree)
        if (const auto* descriptor = interface_of(interfaces, descriptor_interface))
            if (const auto owner = property<std::string>(*descriptor, "Characteristic"))
                if (auto found = characteristics.find(*owner); found != characteristics.end())
                    found->second.descriptors.push_back(
                        fw::ascii_lower(property<std::string>(*descriptor, "UUID").value_or("")));
    for (auto& [path, characteristic] : characteristics) {
        std::ranges::sort(characteristic.descriptors);
        services[service_of[path]].characteristics.push_back(std::move(characteristic));
    }
    std::vector<BleService> result;
    for (auto& [path, service] : services)
        result.push_back(std::move(service));
    return result;
}

// BlueZ keeps the devices it knows from pairings and earlier scans. One is in range
// when this scan sees it (BlueZ gives a device its RSSI only while a discovery sees
// it), or when it is connected to this computer, since it then advertises no more.
bool in_range(const Properties& device) {
    return property<std::int16_t>(device, "RSSI").has_value() || property<bool>(device, "Connected").value_or(false);
}

// Name, not Alias: an alias falls back to the address when nothing is advertised.
BleAdvertisement advertisement_of(const Properties& device) {
    return {.local_name = property<std::string>(device, "Name"), .rssi = property<std::int16_t>(device, "RSSI")};
}

// BlueZ is not on the bus: no adapter, rather than a failure.
bool names_absent_service(const std::string& error_text) {
    return error_text.starts_with("[org.freedesktop.DBus.Error.ServiceUnknown]") ||
           error_text.starts_with("[org.freedesktop.DBus.Error.NameHasNoOwner]");
}

// sdbus-c++ builds every Variant on one pseudo bus connection of its own, made at the
// first use behind a function-local static. Two bus threads decoding their first
// replies at once would race to make it; C++ makes that safe, but the library is not
// built for ThreadSanitizer, which cannot see the static's guard and reports a race.
// Made here, behind a static of ours, it exists before any bus thread that uses it.
void make_variant_connection_once() {
    static const bool made = [] {
        const sdbus::Variant first;
        return first.isEmpty();
    }();
    (void)made;
}

class BluezCentral final : public BleCentral {
public:
    BluezCentral() {
        make_variant_connection_once();
        try {
            m_connection = sdbus::createSystemBusConnection();
            m_connection->enterEventLoopAsync();
        } catch (const sdbus::Error&) {
            m_connection.reset();  // No system bus: no adapter.
        }
    }

    // Leaving the bus also ends the discovery that this client started, if a failed
    // request left it running.
    ~BluezCentral() override {
        if (!m_connection)
            return;
        try {
            m_connection->leaveEventLoop();
        } catch (const sdbus::Error&) {
            // The loop's thread is gone either way; nothing is left to stop.
        }
        m_proxies.clear();
    }

    asio::awaitable<fw::Result<std::vector<BleAdapter>>> ble_adapters() override {
        std::vector<BleAdapter> adapters;
        if (!m_connection)
            co_return adapters;
        auto tree = co_await managed_objects();
        if (!tree) {
            if (names_absent_service(tree.error()))
                co_return adapters;
            co_return std::move(tree).take_failure();
        }
        for (const auto& [path, interfaces] : *tree)
            if (interface_of(interfaces, adapter_interface))
                adapters.push_back(BleAdapter{path});
        co_return adapters;
    }

    asio::awaitable<fw::Status> ble_start_scan(const BleAdapter& adapter,
                                              std::vector<std::string> service_uuids) override {
        // A central scans for LE advertisements only; BlueZ also wants a filter set
        // before it starts a discovery of this client's own.
        std::map<std::string, sdbus::Variant> filter{{"Transport", sdbus::Variant(std::string("le"))}};
        if (!service_uuids.empty())
            filter.emplace("UUIDs", sdbus::Variant(service_uuids));
        auto filtered = co_await call<std::monostate>(adapter.handle, adapter_interface, "SetDiscoveryFilter",
                                                      [&](sdbus::MethodCall& message) { message << filter; },
                                                      read_nothing);
        if (!filtered)
            co_return std::move(filtered).take_failure();
        co_return status(co_await call<std::monostate>(adapter.handle, adapter_interface, "StartDiscovery",
                                                      no_arguments, read_nothing));
    }

    asio::awaitable<fw::Result<std::vector<BlePeripheral>>> ble_peripherals(const BleAdapter& adapter) override {
        auto tree = co_await managed_objects();
        if (!tree)
            co_return std::move(tree).take_failure();
        co_return list_in_range(*tree, adapter);
    }

    // What the latest listing saw while the scan ran: as the scan stops, BlueZ drops
    // the signal strengths it saw, and the devices that take no connection.
    asio::awaitable<fw::Result<std::optional<BleAdvertisement>>> ble_peripheral_properties(
        const BlePeripheral& peripheral) override {
        co_return seen(peripheral);
    }

    asio::awaitable<void> ble_stop_scan(const BleAdapter& adapter) override {
        (void)co_await call<std::monostate>(adapter.handle, adapter_interface, "StopDiscovery", no_arguments,
                                            read_nothing);
    }

    asio::awaitable<fw::Result<bool>> ble_is_connected(const BlePeripheral& peripheral) override {
        auto value = co_await call<PlainValue>(
            peripheral.handle, properties_interface, "Get",
            [](sdbus::MethodCall& message) { message << device_interface << "Connected"; }, read_property);
        if (!value)
            co_return std::move(value).take_failure();
        co_return std::holds_alternative<bool>(*value) && std::get<bool>(*value);
    }

    asio::awaitable<fw::Status> ble_connect(const BlePeripheral& peripheral) override {
        co_return status(
            co_await call<std::monostate>(peripheral.handle, device_interface, "Connect", no_arguments, read_nothing));
    }

    // BlueZ resolves a connected device's services by itself and says so in
    // ServicesResolved; until then this looks again now and then.
    asio::awaitable<fw::Status> ble_discover_services(const BlePeripheral& peripheral) override {
        asio::steady_timer pause(co_await asio::this_coro::executor);
        for (;;) {
            auto device = co_await device_properties(peripheral);
            if (!device)
                co_return std::move(device).take_failure();
            if (!property<bool>(*device, "Connected").value_or(false))
                co_return fw::fail(disconnected_text);
            if (property<bool>(*device, "ServicesResolved").value_or(false))
                break;
            pause.expires_after(services_poll_interval);
            co_await pause.async_wait(asio::use_awaitable);
        }
        auto tree = co_await managed_objects();
        if (!tree)
            co_return std::move(tree).take_failure();
        std::lock_guard lock(m_services_mutex);
        m_services[peripheral.handle] = services_of(*tree, peripheral.handle);
        co_return fw::ok();
    }

    std::vector<BleService> ble_services(const BlePeripheral& peripheral) override {
        std::lock_guard lock(m_services_mutex);
        const auto found = m_services.find(peripheral.handle);
        return found == m_services.end() ? std::vector<BleService>{} : found->second;
    }

    asio::awaitable<fw::Status> ble_write(const BlePeripheral&, const BleCharacteristic& characteristic,
                                         std::span<const std::uint8_t> bytes, BleWriteType type) override {
        const std::vector<std::uint8_t> value(bytes.begin(), bytes.end());
        const std::map<std::string, sdbus::Variant> options{
            {"type", sdbus::Variant(std::string(type == BleWriteType::WithResponse ? "request" : "command"))}};
        co_return status(co_await call<std::monostate>(
            characteristic.handle, characteristic_interface, "WriteValue",
            [&](sdbus::MethodCall& message) { message << value << options; }, read_nothing));
    }

    asio::awaitable<void> ble_disconnect(const BlePeripheral& peripheral) override {
        (void)co_await call<std::monostate>(peripheral.handle, device_interface, "Disconnect", no_arguments,
                                            read_nothing);
    }

private:
    static void no_arguments(sdbus::MethodCall&) {}

    static fw::Status status(fw::Result<std::monostate> result) {
        if (!result)
            return std::move(result).take_failure();
        return fw::ok();
    }

    // The adapter's devices in range, remembering what was seen of each.
    std::vector<BlePeripheral> list_in_range(const ObjectTree& tree, const BleAdapter& adapter) {
        std::vector<BlePeripheral> peripherals;
        std::lock_guard lock(m_seen_mutex);
        for (const auto& [path, interfaces] : tree) {
            const auto* device = interface_of(interfaces, device_interface);
            if (!device || property<std::string>(*device, "Adapter") != adapter.handle || !in_range(*device))
                continue;
            if (auto address = parse_address(property<std::string>(*device, "Address").value_or(""))) {
                peripherals.push_back(BlePeripheral{path, *address});
                m_seen.insert_or_assign(path, advertisement_of(*device));
            }
        }
        return peripherals;
    }

    std::optional<BleAdvertisement> seen(const BlePeripheral& peripheral) {
        std::lock_guard lock(m_seen_mutex);
        const auto found = m_seen.find(peripheral.handle);
        return found == m_seen.end() ? std::nullopt : std::optional(found->second);
    }

    asio::awaitable<fw::Result<ObjectTree>> managed_objects() {
        return call<ObjectTree>("/", object_manager_interface, "GetManagedObjects", no_arguments, read_object_tree);
    }

    asio::awaitable<fw::Result<Properties>> device_properties(const BlePeripheral& peripheral) {
        return call<Properties>(
            peripheral.handle, properties_interface, "GetAll",
            [](sdbus::MethodCall& message) { message << device_interface; }, read_properties);
    }

    sdbus::IProxy& proxy(const std::string& path) {
        std::lock_guard lock(m_proxies_mutex);
        auto& proxy = m_proxies[path];
        if (!proxy)
            proxy = sdbus::createProxy(*m_connection, bluez, path);
        return *proxy;
    }

    // Sends one method call to the object at `path` and awaits its reply, read on the
    // bus thread by `read`. Failures, of the call or of the bus, are the library's text.
    template <class T, class Write, class Read>
    asio::awaitable<fw::Result<T>> call(std::string path, const char* interface, const char* method, Write write,
                                        Read read) {
        if (!m_connection)
            co_return fw::fail(no_bus_text);
        co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(fw::Result<T>)>(
            [&](auto handler) {
                using Pending = PendingReply<T, decltype(handler), sdbus::PendingAsyncCall>;
                auto pending = Pending::awaited_by(std::move(handler));
                if (auto slot = pending->slot(); slot.is_connected())
                    slot.assign([weak = std::weak_ptr<Pending>(pending)](asio::cancellation_type) {
                        if (auto waiting = weak.lock())
                            waiting->abandon();
                    });
                try {
                    auto& target = proxy(path);
                    auto message = target.createMethodCall(interface, method);
                    write(message);
                    pending->remember(target.callMethod(
                        message, [pending, read](sdbus::MethodReply& reply, const sdbus::Error* error) {
                            if (error)
                                return pending->complete(fw::fail(error->what()));
                            try {
                                pending->complete(read(reply));
                            } catch (const sdbus::Error& failure) {
                                pending->complete(fw::fail(failure.what()));
                            }
                        }));
                } catch (const sdbus::Error& failure) {
                    pending->complete(fw::fail(failure.what()));
                }
            },
            asio::use_awaitable);
    }

    std::unique_ptr<sdbus::IConnection> m_connection;
    std::mutex m_proxies_mutex;
    std::map<std::string, std::unique_ptr<sdbus::IProxy>> m_proxies;
    std::mutex m_services_mutex;
    std::map<std::string, std::vector<BleService>> m_services;  // By device path, once discovered.
    std::mutex m_seen_mutex;
    std::map<std::string, BleAdvertisement> m_seen;  // By device path, as last listed.
};

}  // namespace

std::unique_ptr<BleCentral> open_system_ble_central() { return std::make_unique<BluezCentral>(); }

}  // namespace zelv::platform
