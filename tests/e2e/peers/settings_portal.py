#!/usr/bin/python3
"""The desktop settings portal for tests: org.freedesktop.portal.Settings on
org.freedesktop.portal.Desktop at /org/freedesktop/portal/desktop, on the
bus given by DBUS_SESSION_BUS_ADDRESS, holding only what the test gives it.

It answers as xdg-desktop-portal does: Read(namespace, key) with the value
wrapped in one variant more than its signature says (what every portal
before the interface's version 2 sent, and what clients still meet),
ReadOne with the value itself, ReadAll with the namespaces asked for
(a trailing "*" matches a prefix), and org.freedesktop.portal.Error.NotFound
for a setting it does not hold.

Every call is appended to a JSON-lines log:
  {"call": "Read", "namespace": "org.freedesktop.appearance", "key": "color-scheme",
   "sender": ":1.5", "stalled": false}

Tests drive it through org.murvo.test.SettingsControl on the same path:
  Set(s namespace, s key, v value)  stores the value and emits SettingChanged,
      as the portal does when the user changes the setting;
  Stall(b stalled)  while stalled, calls of the settings interface are logged
      and left without an answer, as by a portal that hangs.

Usage: settings_portal.py LOG [--color-scheme N]
"""

import argparse
import json
import sys

from gi.repository import GLib

from bus_peer import register, serve

BUS_NAME = "org.freedesktop.portal.Desktop"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"

INTROSPECTION = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.murvo.test.SettingsControl">
    <method name="Set">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="in"/>
    </method>
    <method name="Stall"><arg type="b" name="stalled" direction="in"/></method>
  </interface>
</node>
"""


class Portal:
    def __init__(self, log_path, settings):
        self.log = open(log_path, "a", encoding="utf-8")
        self.settings = settings  # namespace -> key -> GLib.Variant
        self.connection = None
        self.stalled = False
        self.held = []  # invocations left unanswered while stalled

    def record(self, entry):
        self.log.write(json.dumps(entry, ensure_ascii=False) + "\n")
        self.log.flush()

    def lookup(self, invocation, namespace, key):
        value = self.settings.get(namespace, {}).get(key)
        if value is None:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        return value

    def on_call(self, _connection, sender, _path, interface, method, params, invocation):
        args = params.unpack() if interface == SETTINGS else None
        if interface == SETTINGS:
            entry = {"call": method, "sender": sender, "stalled": self.stalled}
            if method in ("Read", "ReadOne"):
                entry.update(namespace=args[0], key=args[1])
            self.record(entry)
            if self.stalled:
                self.held.append(invocation)
                return
        if interface == SETTINGS and method == "Read":
            value = self.lookup(invocation, *args)
            if value is not None:
                invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value),)))
        elif interface == SETTINGS and method == "ReadOne":
            value = self.lookup(invocation, *args)
            if value is not None:
                invocation.return_value(GLib.Variant("(v)", (value,)))
        elif interface == SETTINGS and method == "ReadAll":
            (patterns,) = args
            chosen = {}
            for namespace, values in self.settings.items():
                if not patterns or any(namespace == p or (p.endswith("*") and namespace.startswith(p[:-1]))
                                       for p in patterns):
                    chosen[namespace] = values
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (chosen,)))
        elif method == "Set":
            # The variant as it came, not unpacked: its type is the test's.
            namespace = params.get_child_value(0).get_string()
            key = params.get_child_value(1).get_string()
            value = params.get_child_value(2).get_variant()
            self.settings.setdefault(namespace, {})[key] = value
            self.connection.emit_signal(None, OBJECT_PATH, SETTINGS, "SettingChanged",
                                        GLib.Variant("(ssv)", (namespace, key, value)))
            invocation.return_value(None)
        elif method == "Stall":
            self.stalled = params.unpack()[0]
            if not self.stalled:
                for held in self.held:
                    held.return_dbus_error("org.murvo.test.Error.Stalled", "answered after a stall")
                self.held = []
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def on_get_property(self, _connection, _sender, _path, _interface, name):
        return GLib.Variant("u", 1) if name == "version" else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--color-scheme", type=int)
    options = parser.parse_args()
    settings = {}
    if options.color_scheme is not None:
        settings[APPEARANCE] = {"color-scheme": GLib.Variant("u", options.color_scheme)}

    portal = Portal(options.log, settings)

    def setup(connection):
        portal.connection = connection
        register(connection, OBJECT_PATH, INTROSPECTION, portal.on_call, portal.on_get_property)

    return serve(BUS_NAME, setup)


if __name__ == "__main__":
    sys.exit(main())
