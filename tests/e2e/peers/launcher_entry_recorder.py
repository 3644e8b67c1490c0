#!/usr/bin/python3
"""Records every com.canonical.Unity.LauncherEntry Update signal on the bus
given by DBUS_SESSION_BUS_ADDRESS, as docks and taskbars receive it.

One JSON object per line:
  {"sender": ":1.7", "path": "/...", "app_uri": "application://orvi.murvo.desktop.desktop",
   "properties": {"count": 3, "count-visible": true}}

The recorder owns org.murvo.test.LauncherEntryRecorder once its match rule
is in place, so a test that waits for that name cannot miss a signal.

Usage: launcher_entry_recorder.py LOG
"""

import json
import sys

from gi.repository import Gio

from bus_peer import serve


def main():
    log = open(sys.argv[1], "a", encoding="utf-8")

    def on_update(_conn, sender, path, _interface, _member, params):
        app_uri, properties = params.unpack()
        entry = {"sender": sender, "path": path, "app_uri": app_uri, "properties": properties}
        log.write(json.dumps(entry, ensure_ascii=False) + "\n")
        log.flush()

    # The match rule is in place before the name is taken.
    return serve("org.murvo.test.LauncherEntryRecorder", lambda connection: connection.signal_subscribe(
        None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
        Gio.DBusSignalFlags.NONE, on_update))


if __name__ == "__main__":
    sys.exit(main())
