'''python-dbusmock's bluez5 template, made to behave as bluetoothd does where the
shell depends on it:

- a device in range has an RSSI only while a discovery sees it, and a connected
  device advertises no more;
- StopDiscovery drops the RSSI of every device that discovery saw, and removes the
  temporary devices that take no connection;
- a paired device is known, without RSSI, whether or not it is in range;
- a Connect to a device that does not answer stays pending until a Disconnect of
  that device cancels it, and then fails;
- each client starts and stops a discovery of its own, and a client that leaves the
  bus stops its own: the adapter discovers while any client does;
- a Disconnect of a device, from any client, disconnects it for every client, and a
  characteristic then refuses its writes with "Not connected".

What the characteristics took is recorded in arrival order, with its sender.
'''

import time

import dbus

from dbusmock import OBJECT_MANAGER_IFACE, mockobject
from dbusmock.templates import bluez5
# The template's names, its mock methods on "/" among them.
from dbusmock.templates.bluez5 import *  # noqa: F401,F403 pylint: disable=wildcard-import,unused-wildcard-import
from dbusmock.templates.bluez5 import ADAPTER_IFACE, BLUEZ_MOCK_IFACE, DEVICE_IFACE

SERVICE_IFACE = 'org.bluez.GattService1'
CHARACTERISTIC_IFACE = 'org.bluez.GattCharacteristic1'

# What a device in range does with a Connect.
PRINTER = 'printer'          # connects, then resolves its services
BEACON = 'beacon'            # advertises but takes no connection
UNANSWERING = 'unanswering'  # never answers a Connect


def emit_device_properties(device, changed, invalidated):
    device.EmitSignal(dbus.PROPERTIES_IFACE, 'PropertiesChanged', 'sa{sv}as',
                      [DEVICE_IFACE, changed, invalidated])


def devices_of(adapter):
    return [obj for path, obj in mockobject.objects.items()
            if path.startswith(adapter.path + '/') and DEVICE_IFACE in obj.props]


# Every write a characteristic took, in arrival order: its path, sender and value.
WRITES = []


def install_method(obj, interface, name, in_signature, body, **keywords):
    '''Gives the object a method that takes dbus-python's own keywords (the sender,
    reply callbacks), which the mock's AddMethod cannot pass on. Not decorated where
    it is written: the mock would also make it a method of "/".'''
    method = dbus.service.method(interface, in_signature=in_signature, out_signature='', **keywords)(body)
    obj.methods.setdefault(interface, {})[name] = (in_signature, '', '', method)


def log_call(obj, name, args):
    '''Logs a call as the mock logs those of its own methods.'''
    obj.call_log.append((int(time.time()), name, args))


def discover(adapter):
    bluez5.StartDiscovery(adapter)
    for device in devices_of(adapter):
        if device.advertised_rssi is None or device.props[DEVICE_IFACE]['Connected']:
            continue
        rssi = dbus.Int16(device.advertised_rssi, variant_level=1)
        device.props[DEVICE_IFACE]['RSSI'] = rssi
        emit_device_properties(device, {'RSSI': rssi}, [])


def is_temporary(device):
    props = device.props[DEVICE_IFACE]
    return not props['Paired'] and not props['Trusted'] and not props['Connected']


def end_discovery(adapter):
    bluez5.StopDiscovery(adapter)
    manager = mockobject.objects['/']
    for device in devices_of(adapter):
        if device.props[DEVICE_IFACE].pop('RSSI', None) is not None:
            emit_device_properties(device, {}, ['RSSI'])
        if is_temporary(device) and device.kind == BEACON:
            adapter.RemoveObject(device.path)
            manager.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                               [dbus.ObjectPath(device.path), [DEVICE_IFACE]])


def discovery_clients(adapter):
    if not hasattr(adapter, 'discovery_clients'):
        adapter.discovery_clients = {}  # By sender: the watch on its bus name.
    return adapter.discovery_clients


def leave_discovery(adapter, sender):
    discovery_clients(adapter).pop(sender).cancel()
    if not discovery_clients(adapter):
        end_discovery(adapter)


def start_discovery(adapter, sender):
    log_call(adapter, 'StartDiscovery', [])
    clients = discovery_clients(adapter)
    if sender in clients:
        raise dbus.exceptions.DBusException('Operation already in progress', name='org.bluez.Error.InProgress')
    clients[sender] = adapter.connection.watch_name_owner(
        sender, lambda owner: owner or (sender in clients and leave_discovery(adapter, sender)))
    if len(clients) == 1:
        discover(adapter)


def stop_discovery(adapter, sender):
    log_call(adapter, 'StopDiscovery', [])
    if sender not in discovery_clients(adapter):
        raise dbus.exceptions.DBusException('No discovery started', name='org.bluez.Error.Failed')
    leave_discovery(adapter, sender)


def set_device_properties(device, changed):
    changed = {name: dbus.Boolean(value, variant_level=1) for name, value in changed.items()}
    device.props[DEVICE_IFACE].update(changed)
    emit_device_properties(device, changed, [])


def connect_resolving_services(device):
    device.connected = True
    set_device_properties(device, {'Connected': True, 'ServicesResolved': True})


def disconnect(device):
    device.connected = False
    set_device_properties(device, {'Connected': False, 'ServicesResolved': False})


def add_deferred_method(device, name, body):
    '''A no-argument Device1 method whose body answers when it likes, through the
    reply and error callbacks it is given; logged as the mock logs its own.'''

    def method(self, reply, error):
        log_call(self, name, [])
        body(self, reply, error)

    install_method(device, DEVICE_IFACE, name, '', method, async_callbacks=('reply', 'error'))


def pend_connect(device, _reply, error):
    device.pending_connect = error


def disconnect_cancelling_connect(device, reply, _error):
    pending = getattr(device, 'pending_connect', None)
    device.pending_connect = None
    if pending is not None:
        pending(dbus.exceptions.DBusException('le-connection-abort-by-local', name='org.bluez.Error.Failed'))
    reply()


def make_unanswering(device):
    add_deferred_method(device, 'Connect', pend_connect)
    add_deferred_method(device, 'Disconnect', disconnect_cancelling_connect)


def add_known_device(mock, adapter_name, address, name):
    path = bluez5.AddDevice(mock, adapter_name, address, name)
    device = mockobject.objects[path]
    # The template's arbitrary RSSI would claim that some scan sees the device.
    del device.props[DEVICE_IFACE]['RSSI']
    device.advertised_rssi = None
    device.kind = None
    return device


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='ss', out_signature='s')
def AddAdapter(self, device_name, system_name):  # pylint: disable=function-redefined
    '''The template's adapter, with discoveries that see and forget as bluetoothd's do.'''
    path = bluez5.AddAdapter(self, device_name, system_name)
    adapter = mockobject.objects[path]
    install_method(adapter, ADAPTER_IFACE, 'StartDiscovery', '', start_discovery, sender_keyword='sender')
    install_method(adapter, ADAPTER_IFACE, 'StopDiscovery', '', stop_discovery, sender_keyword='sender')
    return path


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='sssns', out_signature='s')
def AddLeDevice(self, adapter_name, address, name, rssi, kind):
    '''A device in range that advertises `name` at `rssi`, behaving as `kind` says.'''
    device = add_known_device(self, adapter_name, address, name)
    device.advertised_rssi = rssi
    device.kind = kind
    if kind == PRINTER:
        device.AddMethods(DEVICE_IFACE, [
            ('Connect', '', '', connect_resolving_services),
            ('Disconnect', '', '', disconnect),
        ])
    elif kind == UNANSWERING:
        make_unanswering(device)
    return device.path


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='sss', out_signature='s')
def AddPairedOffDevice(self, adapter_name, address, name):
    '''A paired device that is switched off: known, never seen, never answering.'''
    device = add_known_device(self, adapter_name, address, name)
    device.paired = True
    device.props[DEVICE_IFACE]['Paired'] = dbus.Boolean(True, variant_level=1)
    make_unanswering(device)
    return device.path


def device_of(characteristic):
    service = mockobject.objects[characteristic.props[CHARACTERISTIC_IFACE]['Service']]
    return mockobject.objects[service.props[SERVICE_IFACE]['Device']]


def write_value(characteristic, value, options, sender):
    log_call(characteristic, 'WriteValue', [value, options])
    if not device_of(characteristic).props[DEVICE_IFACE]['Connected']:
        raise dbus.exceptions.DBusException('Not connected', name='org.bluez.Error.Failed')
    WRITES.append((characteristic.path, sender, bytes(value)))


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='sssas', out_signature='')
def AddCharacteristic(self, path, service_path, uuid, flags):
    '''A characteristic of the service that takes writes while its device is connected.'''
    self.AddObject(path, CHARACTERISTIC_IFACE, {
        'UUID': dbus.String(uuid),
        'Service': dbus.ObjectPath(service_path),
        'Flags': dbus.Array(flags, signature='s'),
    }, [])
    install_method(mockobject.objects[path], CHARACTERISTIC_IFACE, 'WriteValue', 'aya{sv}', write_value,
                   sender_keyword='sender')


@dbus.service.method(BLUEZ_MOCK_IFACE, in_signature='', out_signature='a(ssay)')
def RecordedWrites(self):
    '''Every write that a characteristic took, in arrival order.'''
    return [(path, sender, dbus.ByteArray(value)) for path, sender, value in WRITES]
