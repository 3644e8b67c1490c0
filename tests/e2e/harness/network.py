"""The namespace's network as the program's network monitor sees it.

run_hermetic.sh gives loopback a default route so that GLib (and with it
WebKit's navigator.onLine) considers the network available. Deleting that
route makes the network "go away" and adding it back makes it return, which
fires the page's offline and online events without touching the servers.
"""

import subprocess


def set_network_available(available):
    action = "replace" if available else "del"
    result = subprocess.run(["ip", "route", action, "default", "dev", "lo"],
                            capture_output=True, text=True, timeout=10)
    if result.returncode != 0 and not (not available and "No such process" in result.stderr):
        raise RuntimeError(f"ip route {action} default failed: {result.stderr.strip()}")
