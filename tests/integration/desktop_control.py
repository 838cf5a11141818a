"""The Linux desktop companion in tests: a service with vantrel-desktop beside it, the X windows it
shows, and the pages it loads."""
import functools
import http.server
import os
import re
import shutil
import subprocess
import threading
import time
from contextlib import contextmanager

import pytest

COMPANION = "vantrel-desktop"

def desktop_service(make_service, build, devices=("pad", "cardreader"), env=None, start=True):
    """A service with the desktop companion beside it and, unless asked for, no web view library."""
    if build.is_windows:
        pytest.skip("the desktop companion is the Linux build's")
    if not (build.dir / "bin" / COMPANION).exists():
        pytest.skip(f"{COMPANION} is not built (scripts/install-deps.sh linux)")
    svc = make_service(devices=devices, env=env, start=False)
    if "DBUS_SESSION_BUS_ADDRESS" not in (env or {}):
        svc.env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # no tray host unless the test brings one
    shutil.copy2(build.dir / "bin" / COMPANION, svc.dir / COMPANION)
    return svc.start() if start else svc


def companion_pid(svc, nth=1, timeout=10.0):
    """The process number of the companion's `nth` start, from the service's log."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        started = re.findall(r"the desktop companion started \(process (\d+)\)", svc.log_text())
        if len(started) >= nth:
            return int(started[nth - 1])
        time.sleep(0.05)
    raise AssertionError(f"the desktop companion did not start {nth} time(s): {svc.log_text()[-2000:]}")


def x_windows(name):
    """The ids of the X windows of this exact name that are shown."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$"],
                           capture_output=True, text=True, timeout=10)
    return found.stdout.split()


def wait_for_window(name, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        windows = x_windows(name)
        if windows:
            return windows[0]
        time.sleep(0.1)
    raise AssertionError(f"no window {name!r} within {timeout} s")


def wait_for_no_window(name, timeout=10.0):
    deadline = time.monotonic() + timeout
    while x_windows(name):
        assert time.monotonic() < deadline, f"the window {name!r} is still there"
        time.sleep(0.1)


def window_geometry(window):
    """(x, y, width, height) of an X window on the screen, as the X server has it."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=10).stdout
    value = {key: int(re.search(rf"{key}:\s+(-?\d+)", info).group(1))
             for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
    return (value["Absolute upper-left X"], value["Absolute upper-left Y"], value["Width"], value["Height"])


def click_in(window, x_fraction, y_from_bottom):
    """A click of the pointer inside a window: at a fraction of its width, some pixels above its foot."""
    x, y, width, height = window_geometry(window)
    subprocess.run(["xdotool", "mousemove", str(x + int(width * x_fraction)), str(y + height - y_from_bottom),
                    "click", "1"], check=True, timeout=10)


@contextmanager
def served_pages(folder):
    """An HTTP server for the files of `folder` on a loopback port; yields its address."""
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=str(folder))
    handler.log_message = lambda *args: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}"
    finally:
        server.shutdown()
        server.server_close()


def pad_page(text_to_send):
    """A page for the pad's screen that connects on "/sign" and sends one text."""
    return ("<!doctype html><html><body style='background:#0a0'><script>\n"
            "const ws = new WebSocket('ws://127.0.0.1:12001/sign');\n"
            f"ws.onopen = () => ws.send({text_to_send!r});\n"
            "</script></body></html>\n")


def has_display():
    return bool(os.environ.get("DISPLAY"))


class SessionBus:
    """A private session bus (dbus-daemon --session) for one test, and calls on it."""

    def __init__(self):
        # A socket in /tmp of a name of its own (a path in a deep test folder may be too long).
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                        "--address=unix:tmpdir=/tmp"],
                                       stdout=subprocess.PIPE, text=True)
        self.address = self.daemon.stdout.readline().strip()
        assert self.address, "dbus-daemon gave no address"
        self.watcher = None
        self._connection = None

    def env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def start_watcher(self):
        script = os.path.join(os.path.dirname(__file__), "tray_watcher.py")
        self.watcher = subprocess.Popen(["/usr/bin/python3", script], env={**os.environ, **self.env()},
                                        stdout=subprocess.PIPE, text=True)
        assert self.watcher.stdout.readline().strip() == "watching", "the tray watcher did not take its name"

    def next_item(self, timeout=30.0):
        """(bus name, object path) of the next item that registers with the watcher."""
        ready = [None]
        reader = threading.Thread(target=lambda: ready.__setitem__(0, self.watcher.stdout.readline()), daemon=True)
        reader.start()
        reader.join(timeout)
        assert ready[0], f"no tray item registered within {timeout} s"
        _, bus_name, path = ready[0].split()
        return bus_name, path

    def call(self, bus_name, path, interface, method, signature=None, args=None, reply=None):
        from gi.repository import Gio, GLib
        if self._connection is None:
            self._connection = Gio.DBusConnection.new_for_address_sync(
                self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        parameters = GLib.Variant(signature, args) if signature else None
        result = self._connection.call_sync(bus_name, path, interface, method, parameters,
                                            GLib.VariantType(reply) if reply else None,
                                            Gio.DBusCallFlags.NONE, 10000, None)
        return result.unpack() if result is not None else None

    def item_property(self, bus_name, path, name):
        (value,) = self.call(bus_name, path, "org.freedesktop.DBus.Properties", "Get", "(ss)",
                             ("org.kde.StatusNotifierItem", name), "(v)")
        return value

    def menu_items(self, bus_name, menu_path):
        """{label: id} of the menu's entries, from its dbusmenu layout."""
        _, layout = self.call(bus_name, menu_path, "com.canonical.dbusmenu", "GetLayout", "(iias)", (0, -1, []),
                              "(u(ia{sv}av))")
        _, _, children = layout
        return {child[1]["label"]: child[0] for child in children if "label" in child[1]}

    def click(self, bus_name, menu_path, item_id):
        from gi.repository import GLib
        self.call(bus_name, menu_path, "com.canonical.dbusmenu", "Event", "(isvu)",
                  (item_id, "clicked", GLib.Variant("s", ""), 0))

    def close(self):
        if self._connection is not None:
            self._connection.close_sync(None)
        for process in (self.watcher, self.daemon):
            if process and process.poll() is None:
                process.terminate()
                process.wait(10)
