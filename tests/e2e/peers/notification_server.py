#!/usr/bin/python3
"""A desktop notification server for tests: org.freedesktop.Notifications on
the bus given by DBUS_SESSION_BUS_ADDRESS.

Every call is appended to a JSON-lines log, one object per line:
  {"call": "Notify", "id": 1, "app_name": ..., "replaces_id": ..., "app_icon": ...,
   "summary": ..., "body": ..., "actions": [...], "hints": {...},
   "expire_timeout": ..., "sender": ":1.5"}
  {"call": "CloseNotification", "id": 1, "sender": ...}
  {"call": "GetCapabilities", "sender": ...}
  {"call": "GetServerInformation", "sender": ...}

Tests drive it through a second interface on the same object path,
org.murvo.test.NotificationControl:
  InvokeAction(u id, s action_key, s activation_token)  emits ActivationToken
      (when the token is not empty) and then ActionInvoked, as a server does
      when the user clicks the notification;
  Close(u id, u reason)  emits NotificationClosed;
  Stall(b stalled)  while stalled, every call of org.freedesktop.Notifications
      is logged (with "stalled": true) and left without an answer, as by a
      server that hangs; ending the stall answers the held calls with an
      error (their callers have given up by then).

Usage: notification_server.py LOG [--capabilities body,body-markup,actions]
"""

import argparse
import json
import sys

from gi.repository import GLib

from bus_peer import register, serve

BUS_NAME = "org.freedesktop.Notifications"
OBJECT_PATH = "/org/freedesktop/Notifications"

INTROSPECTION = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" name="app_name" direction="in"/>
      <arg type="u" name="replaces_id" direction="in"/>
      <arg type="s" name="app_icon" direction="in"/>
      <arg type="s" name="summary" direction="in"/>
      <arg type="s" name="body" direction="in"/>
      <arg type="as" name="actions" direction="in"/>
      <arg type="a{sv}" name="hints" direction="in"/>
      <arg type="i" name="expire_timeout" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" name="id" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.murvo.test.NotificationControl">
    <method name="InvokeAction">
      <arg type="u" name="id" direction="in"/>
      <arg type="s" name="action_key" direction="in"/>
      <arg type="s" name="activation_token" direction="in"/>
    </method>
    <method name="Close">
      <arg type="u" name="id" direction="in"/>
      <arg type="u" name="reason" direction="in"/>
    </method>
    <method name="Stall"><arg type="b" name="stalled" direction="in"/></method>
  </interface>
</node>
"""


def jsonable(value):
    """Unpacked GVariant values as JSON: byte arrays (image data) become
    their length, so the log stays small and readable."""
    if isinstance(value, dict):
        return {str(k): jsonable(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        if value and all(isinstance(v, int) for v in value) and len(value) > 64:
            return {"bytes": len(value)}
        return [jsonable(v) for v in value]
    if isinstance(value, bytes):
        return {"bytes": len(value)}
    return value


class Server:
    def __init__(self, log_path, capabilities):
        self.log = open(log_path, "a", encoding="utf-8")
        self.capabilities = capabilities
        self.next_id = 1
        self.connection = None
        self.stalled = False
        self.held = []  # invocations left unanswered while stalled

    def record(self, entry):
        self.log.write(json.dumps(entry, ensure_ascii=False) + "\n")
        self.log.flush()

    def emit(self, name, signature, *args):
        self.connection.emit_signal(None, OBJECT_PATH, BUS_NAME, name, GLib.Variant(signature, args))

    def on_call(self, connection, sender, _path, interface, method, params, invocation):
        args = params.unpack()
        if interface == BUS_NAME and self.stalled:
            entry = {"call": method, "sender": sender, "stalled": True}
            if method == "Notify":
                entry.update(summary=args[3], body=args[4])
            self.record(entry)
            self.held.append(invocation)
        elif interface == BUS_NAME and method == "GetCapabilities":
            self.record({"call": method, "sender": sender})
            invocation.return_value(GLib.Variant("(as)", (self.capabilities,)))
        elif interface == BUS_NAME and method == "GetServerInformation":
            self.record({"call": method, "sender": sender})
            invocation.return_value(GLib.Variant("(ssss)", ("murvo-e2e", "murvo", "1.0", "1.2")))
        elif interface == BUS_NAME and method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, expire = args
            if replaces_id:
                notification_id = replaces_id
            else:
                notification_id = self.next_id
                self.next_id += 1
            self.record({
                "call": method, "id": notification_id, "app_name": app_name,
                "replaces_id": replaces_id, "app_icon": app_icon, "summary": summary,
                "body": body, "actions": list(actions), "hints": jsonable(hints),
                "expire_timeout": expire, "sender": sender,
            })
            invocation.return_value(GLib.Variant("(u)", (notification_id,)))
        elif interface == BUS_NAME and method == "CloseNotification":
            self.record({"call": method, "id": args[0], "sender": sender})
            invocation.return_value(None)
            self.emit("NotificationClosed", "(uu)", args[0], 3)
        elif method == "InvokeAction":
            notification_id, key, token = args
            if token:
                self.emit("ActivationToken", "(us)", notification_id, token)
            self.emit("ActionInvoked", "(us)", notification_id, key)
            invocation.return_value(None)
        elif method == "Close":
            self.emit("NotificationClosed", "(uu)", args[0], args[1])
            invocation.return_value(None)
        elif method == "Stall":
            self.stalled = args[0]
            if not self.stalled:
                for held in self.held:
                    held.return_dbus_error("org.murvo.test.Error.Stalled", "answered after a stall")
                self.held = []
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("log")
    parser.add_argument("--capabilities", default="body,body-markup,actions")
    options = parser.parse_args()
    capabilities = [c for c in options.capabilities.split(",") if c]

    server = Server(options.log, capabilities)

    def setup(connection):
        server.connection = connection
        register(connection, OBJECT_PATH, INTROSPECTION, server.on_call)

    return serve(BUS_NAME, setup)


if __name__ == "__main__":
    sys.exit(main())
