"""The start-up that every session-bus peer shares.

A peer connects to the bus given by DBUS_SESSION_BUS_ADDRESS, sets up its
objects and subscriptions, and takes its well-known name last: once a test
sees the name's owner (harness/desktop.py waits for it), the peer answers
and records. It runs until it loses the name or the bus goes away.
"""

from gi.repository import Gio, GLib


def register(connection, path, introspection, on_call, get_property=None):
    """Exports every interface of the introspection XML at `path`."""
    node = Gio.DBusNodeInfo.new_for_xml(introspection)
    for interface in node.interfaces:
        connection.register_object(path, interface, on_call, get_property, None)


def serve(bus_name, setup):
    """Runs a peer: `setup(connection)` registers what the peer offers, then
    the name is taken. Returns the exit code."""
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    setup(connection)
    # The calls above go out before RequestName on the same connection, and
    # the bus handles them in order.
    Gio.bus_own_name_on_connection(
        connection, bus_name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, None, lambda *_: loop.quit())
    connection.connect("closed", lambda *_: loop.quit())
    loop.run()
    return 0
