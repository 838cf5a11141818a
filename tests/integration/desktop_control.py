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
# WebKitGTK on the test display: no GPU, and (the tests run as root) no sandbox of its own.
WEBKIT_ENV = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1", "LIBGL_ALWAYS_SOFTWARE": "1",
              "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"}


def desktop_service(make_service, build, devices=("pad", "cardreader"), env=None, start=True):
    """A service with the desktop companion beside it and, unless asked for, no web view library."""
    if build.is_windows:
        pytest.skip("the desktop companion is the Linux build's")
    if not (build.dir / "bin" / COMPANION).exists():
        pytest.skip(f"{COMPANION} is not built (scripts/install-deps.sh linux)")
    full_env = {**WEBKIT_ENV, **(env or {})}
    svc = make_service(devices=devices, env=full_env, start=False)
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
