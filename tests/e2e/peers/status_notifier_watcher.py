#!/usr/bin/python3
"""A tray host for tests: org.kde.StatusNotifierWatcher on the bus given by
DBUS_SESSION_BUS_ADDRESS, with a host registered.

Registrations and departures are appended to a JSON-lines log:
  {"event": "registered", "service": ":1.9", "path": "/StatusNotifierItem",
   "argument": "/StatusNotifierItem", "sender": ":1.9"}
  {"event": "unregistered", "service": ":1.9", "path": "/StatusNotifierItem"}

An item may register with a bus name (its object is then at
/StatusNotifierItem) or with an object path (on the caller's connection),
as both conventions exist. Tests talk to the registered item directly
(Activate, ContextMenu, properties, its dbusmenu) through harness.bus; a test
that kills and restarts this program checks that the item registers again.

Usage: status_notifier_watcher.py LOG
"""

import json
import sys

from gi.repository import Gio, GLib

from bus_peer import register, serve

BUS_NAME = "org.kde.StatusNotifierWatcher"
OBJECT_PATH = "/StatusNotifierWatcher"

INTROSPECTION = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>
"""


class Watcher:
    def __init__(self, log_path):
        self.log = open(log_path, "a", encoding="utf-8")
        self.connection = None
        # "service/path" -> (bus name, name watch id)
        self.items = {}

    def record(self, entry):
        self.log.write(json.dumps(entry) + "\n")
        self.log.flush()

    def emit(self, name, variant):
        self.connection.emit_signal(None, OBJECT_PATH, BUS_NAME, name, variant)

    def on_call(self, _conn, sender, _path, _interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            (argument,) = params.unpack()
            if argument.startswith("/"):
                service, path = sender, argument
            else:
                service, path = argument, "/StatusNotifierItem"
            key = service + path
            if key not in self.items:
                watch = Gio.bus_watch_name_on_connection(
                    self.connection, service, Gio.BusNameWatcherFlags.NONE,
                    None, lambda _c, _n, k=key, s=service, p=path: self.vanished(k, s, p))
                self.items[key] = watch
            self.record({"event": "registered", "service": service, "path": path,
                         "argument": argument, "sender": sender})
            invocation.return_value(None)
            self.emit("StatusNotifierItemRegistered", GLib.Variant("(s)", (key,)))
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def vanished(self, key, service, path):
        watch = self.items.pop(key, None)
        if watch is None:
            return
        Gio.bus_unwatch_name(watch)
        self.record({"event": "unregistered", "service": service, "path": path})
        self.emit("StatusNotifierItemUnregistered", GLib.Variant("(s)", (key,)))

    def get_property(self, _conn, _sender, _path, _interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", list(self.items))
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None


def main():
    watcher = Watcher(sys.argv[1])

    def setup(connection):
        watcher.connection = connection
        register(connection, OBJECT_PATH, INTROSPECTION, watcher.on_call, watcher.get_property)

    return serve(BUS_NAME, setup)


if __name__ == "__main__":
    sys.exit(main())
