"""The test's own connection to the private session bus, for calling the
program's objects (tray item, menu) and the peers' control interfaces."""

from xml.sax.saxutils import unescape

from gi.repository import Gio, GLib

from .wait import wait_until

DBUS = ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus")
CALL_TIMEOUT_MS = 5000


class BusClient:
    def __init__(self, address):
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def close(self):
        self.connection.close_sync(None)

    def call(self, destination, path, interface, method, signature=None, args=(), timeout_ms=CALL_TIMEOUT_MS):
        """Calls a method and returns its unpacked out-arguments as a tuple.
        Raises GLib.Error for a D-Bus error or a timeout."""
        parameters = GLib.Variant(f"({signature})", tuple(args)) if signature else None
        reply = self.connection.call_sync(
            destination, path, interface, method, parameters, None,
            Gio.DBusCallFlags.NO_AUTO_START, timeout_ms, None)
        return reply.unpack() if reply is not None else ()

    def get_property(self, destination, path, interface, name):
        (value,) = self.call(destination, path, "org.freedesktop.DBus.Properties", "Get", "ss", (interface, name))
        return value

    def get_all_properties(self, destination, path, interface):
        (values,) = self.call(destination, path, "org.freedesktop.DBus.Properties", "GetAll", "s", (interface,))
        return values

    def name_owner(self, name):
        try:
            (owner,) = self.call(*DBUS, "GetNameOwner", "s", (name,))
            return owner
        except GLib.Error:
            return None

    def wait_for_name(self, name, timeout=10.0):
        return wait_until(lambda: self.name_owner(name), timeout, what=f"{name} on the bus")

    def wait_for_name_gone(self, name, timeout=10.0):
        wait_until(lambda: self.name_owner(name) is None, timeout, what=f"{name} to leave the bus")

    def connection_pid(self, name):
        (pid,) = self.call(*DBUS, "GetConnectionUnixProcessID", "s", (name,))
        return pid

    def list_names(self):
        (names,) = self.call(*DBUS, "ListNames")
        return names


class Notifications:
    """The notification server's control interface."""

    NAME = "org.freedesktop.Notifications"
    PATH = "/org/freedesktop/Notifications"
    CONTROL = "org.murvo.test.NotificationControl"

    def __init__(self, bus):
        self.bus = bus

    def invoke_action(self, notification_id, key="default", activation_token=""):
        self.bus.call(self.NAME, self.PATH, self.CONTROL, "InvokeAction", "uss",
                      (notification_id, key, activation_token))

    def close(self, notification_id, reason=2):
        self.bus.call(self.NAME, self.PATH, self.CONTROL, "Close", "uu", (notification_id, reason))

    def stall(self, stalled=True):
        """Makes the server stop answering its notification calls (or answer
        again)."""
        self.bus.call(self.NAME, self.PATH, self.CONTROL, "Stall", "b", (stalled,))


class SettingsPortal:
    """The settings portal's control interface."""

    NAME = "org.freedesktop.portal.Desktop"
    PATH = "/org/freedesktop/portal/desktop"
    CONTROL = "org.murvo.test.SettingsControl"

    def __init__(self, bus):
        self.bus = bus

    def set(self, namespace, key, value):
        """Changes a setting (a GLib.Variant) and emits SettingChanged."""
        self.bus.call(self.NAME, self.PATH, self.CONTROL, "Set", "ssv", (namespace, key, value))

    def set_color_scheme(self, value):
        self.set("org.freedesktop.appearance", "color-scheme", GLib.Variant("u", value))

    def stall(self, stalled=True):
        """Makes the portal stop answering its settings calls (or answer
        again)."""
        self.bus.call(self.NAME, self.PATH, self.CONTROL, "Stall", "b", (stalled,))


class TrayItem:
    """A StatusNotifierItem registered with the test watcher, and its menu."""

    ITEM = "org.kde.StatusNotifierItem"
    MENU = "com.canonical.dbusmenu"

    def __init__(self, bus, service, path):
        self.bus, self.service, self.path = bus, service, path

    def properties(self):
        return self.bus.get_all_properties(self.service, self.path, self.ITEM)

    def activate(self, x=0, y=0):
        self.bus.call(self.service, self.path, self.ITEM, "Activate", "ii", (x, y))

    def secondary_activate(self, x=0, y=0):
        self.bus.call(self.service, self.path, self.ITEM, "SecondaryActivate", "ii", (x, y))

    def context_menu(self, x=0, y=0):
        self.bus.call(self.service, self.path, self.ITEM, "ContextMenu", "ii", (x, y))

    def menu_path(self):
        return self.bus.get_property(self.service, self.path, self.ITEM, "Menu")

    def menu_layout(self):
        """The menu as dbusmenu's GetLayout gives it: (revision, (id, properties, children))."""
        return self.bus.call(self.service, self.menu_path(), self.MENU, "GetLayout", "iias", (0, -1, []))

    def menu_items(self):
        """The top-level menu entries as a list of (id, properties)."""
        _revision, (_root, _props, children) = self.menu_layout()
        return [(child[0], child[1]) for child in children]

    def click_menu_item(self, item_id):
        self.bus.call(self.service, self.menu_path(), self.MENU, "Event", "isvu",
                      (item_id, "clicked", GLib.Variant("s", ""), 0))

    def menu_item_by_label(self, label):
        for item_id, props in self.menu_items():
            if props.get("label", "").replace("_", "") == label:
                return item_id
        raise KeyError(f"no menu item labelled {label!r}: {self.menu_items()!r}")


class SignalRecorder:
    """Collects the signals that match on the test's own connection.

    Signals are dispatched by the main context of the thread that created
    the recorder, so `wait_for` iterates that context while it polls.
    """

    def __init__(self, bus, interface=None, member=None, sender=None, path=None):
        self.bus = bus
        self.received = []
        self._context = GLib.MainContext.ref_thread_default()
        self._id = bus.connection.signal_subscribe(
            sender, interface, member, path, None, Gio.DBusSignalFlags.NONE, self._on_signal)
        # A round trip to the bus makes sure the match rule is in place.
        bus.call(*DBUS, "GetId")

    def _on_signal(self, _conn, sender, path, interface, member, params):
        self.received.append({"sender": sender, "path": path, "interface": interface,
                              "member": member, "args": params.unpack()})

    def pump(self):
        while self._context.iteration(False):
            pass

    def wait_for(self, predicate=lambda s: True, timeout=10.0, what=None):
        def find():
            self.pump()
            return next((s for s in self.received if predicate(s)), None)
        return wait_until(find, timeout, what=what or "a D-Bus signal")

    def close(self):
        self.bus.connection.signal_unsubscribe(self._id)


def body_as_shown(body):
    """The text a notification server that takes body markup shows for
    `body`: the program escapes bodies for such servers (an apostrophe may
    arrive as &apos;), so tests compare what the user reads."""
    return unescape(body, {"&apos;": "'", "&quot;": '"'})
