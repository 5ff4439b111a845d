'''python-dbusmock's bluez5 template, made to behave as bluetoothd does where the
shell depends on it:

- a device in range has an RSSI only while a discovery sees it, and a connected
  device advertises no more;
- StopDiscovery drops the RSSI of every device that discovery saw, and removes the
  temporary devices that take no connection;
- a paired device is known, without RSSI, whether or not it is in range;
- a Connect to a device that does not answer stays pending until a Disconnect of
  that device cancels it, and then fails.

One client scans at a time here: bluetoothd counts its discovery clients.
'''

import time

import dbus

from dbusmock import OBJECT_MANAGER_IFACE, mockobject
from dbusmock.templates import bluez5
# The template's names, its mock methods on "/" among them.
from dbusmock.templates.bluez5 import *  # noqa: F401,F403 pylint: disable=wildcard-import,unused-wildcard-import
from dbusmock.templates.bluez5 import ADAPTER_IFACE, BLUEZ_MOCK_IFACE, DEVICE_IFACE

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


def start_discovery(adapter):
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


def stop_discovery(adapter):
    bluez5.StopDiscovery(adapter)
    manager = mockobject.objects['/']
    for device in devices_of(adapter):
        if device.props[DEVICE_IFACE].pop('RSSI', None) is not None:
            emit_device_properties(device, {}, ['RSSI'])
        if is_temporary(device) and device.kind == BEACON:
            adapter.RemoveObject(device.path)
            manager.EmitSignal(OBJECT_MANAGER_IFACE, 'InterfacesRemoved', 'oas',
                               [dbus.ObjectPath(device.path), [DEVICE_IFACE]])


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

    @dbus.service.method(DEVICE_IFACE, in_signature='', out_signature='',
                         async_callbacks=('reply', 'error'))
    def method(self, reply, error):
        self.call_log.append((int(time.time()), name, []))
        body(self, reply, error)

    device.methods.setdefault(DEVICE_IFACE, {})[name] = ('', '', '', method)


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
    mockobject.objects[path].AddMethods(ADAPTER_IFACE, [
        ('StartDiscovery', '', '', start_discovery),
        ('StopDiscovery', '', '', stop_discovery),
    ])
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
