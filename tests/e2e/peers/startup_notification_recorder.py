#!/usr/bin/python3
"""Records the startup-notification messages that clients broadcast on the
root window of DISPLAY (_NET_STARTUP_INFO_BEGIN and _NET_STARTUP_INFO), as
a launcher that shows launch feedback receives them: a launch's "new:" and
the "remove:" that ends the feedback once the launched program is done.

One JSON object per line:
  {"event": "ready"}                        once it listens
  {"message": "remove: ID=menu-launch-1"}   for each complete message

Usage: startup_notification_recorder.py LOG
"""

import ctypes
import ctypes.util
import json
import sys

CLIENT_MESSAGE = 33
PROPERTY_CHANGE_MASK = 1 << 22


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                # A union of char[20], short[10] and long[5], so aligned as a long.
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def main():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    begin = x11.XInternAtom(display, b"_NET_STARTUP_INFO_BEGIN", 0)
    more = x11.XInternAtom(display, b"_NET_STARTUP_INFO", 0)
    # Startup messages are sent to the root window for PropertyChangeMask.
    x11.XSelectInput(display, x11.XDefaultRootWindow(display), PROPERTY_CHANGE_MASK)
    x11.XSync(display, 0)

    log = open(sys.argv[1], "a", encoding="utf-8")

    def write(entry):
        log.write(json.dumps(entry) + "\n")
        log.flush()

    write({"event": "ready"})
    # A message spans events of 20 bytes each, per sending window, and ends
    # at its first NUL byte.
    partial = {}
    event = XEvent()
    while True:
        x11.XNextEvent(display, ctypes.byref(event))
        if event.type != CLIENT_MESSAGE:
            continue
        message = event.xclient
        if message.format != 8 or message.message_type not in (begin, more):
            continue
        if message.message_type == begin:
            partial[message.window] = b""
        elif message.window not in partial:
            continue
        chunk = bytes(message.data)[:20]
        end = chunk.find(b"\0")
        if end < 0:
            partial[message.window] += chunk
            continue
        text = partial.pop(message.window) + chunk[:end]
        write({"message": text.decode("utf-8", "replace")})


if __name__ == "__main__":
    main()
