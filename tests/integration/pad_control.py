"""Drives the virtual pad (virtual/pad) and reads the virtual web view (virtual/webview) of a
running service, and sees the message boxes the service shows.

The virtual pad opens its control port VANTREL_VIRTUAL_PAD_PORT once the service has called it
(at the first "/pc" connection); its commands are listed in virtual/pad/README.md. The virtual web
view writes every call to "virtual-webview.log" beside itself.
"""
import json
import os
import re
import shutil
import socket
import subprocess
import threading
import time
from contextlib import contextmanager

import pytest

from conftest import free_port


def command(name, argument=None):
    """A command text as pages send it: one compact object, command first, argument second."""
    if argument is None:
        return json.dumps({"type": name}, separators=(",", ":"), ensure_ascii=False)
    return json.dumps({"type": name, "data": argument}, separators=(",", ":"), ensure_ascii=False)


def pad_env(tmp_path, port, delay_ms=-1, **extra):
    """The environment of a service whose virtual pad listens on `port` and, with the default
    delay of -1, completes a start only when told to."""
    env = {
        "VANTREL_VIRTUAL_PAD_PORT": str(port),
        "VANTREL_VIRTUAL_PAD_DELAY_MS": str(delay_ms),
        # The Linux service's single-instance lock lives here; other services on the machine
        # must not see it.
        "XDG_RUNTIME_DIR": str(tmp_path),
        "LANG": "C.UTF-8",
    }
    env.update({k: str(v) for k, v in extra.items()})
    return env


def use_library(svc, build_file, name):
    """Puts a virtual library of the build, under the name the service loads, beside the service."""
    shutil.copy2(svc.build.dir / "virtual" / build_file, svc.dir / name)


def library_file(build, base):
    return f"{base}.dll" if build.is_windows else f"lib{base}.so"


def unquote(text):
    """A text as the virtual devices log it ("..." with \\xHH escapes) as bytes."""
    assert text.startswith('"') and text.endswith('"'), text
    return re.sub(rb"\\x([0-9A-F]{2})", lambda m: bytes([int(m.group(1), 16)]), text[1:-1].encode("ascii"))


class PadControl:
    """The virtual pad's control port. It opens once the service has first called the pad, so the
    connection is made at the first command and waits for the port."""

    def __init__(self, port, timeout=20.0):
        self.port = port
        self.timeout = timeout
        self.sock = None

    def _connect(self):
        if self.sock:
            return
        deadline = time.monotonic() + self.timeout
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=10)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise AssertionError(f"the virtual pad did not open its control port {self.port}")
                time.sleep(0.05)
        self.file = self.sock.makefile("rwb")

    def _ask(self, line):
        self._connect()
        self.file.write(line.encode() + b"\n")
        self.file.flush()
        return self.file.readline().decode().rstrip("\r\n")

    def send(self, line):
        answer = self._ask(line)
        assert answer == "ok", f"{line!r}: {answer}"

    def calls(self):
        """Every call the pad got, in order, one text line each."""
        lines = [self._ask("calls")]
        while lines[-1] != "end":
            lines.append(self.file.readline().decode().rstrip("\r\n"))
        return lines[:-1]

    def wait_for_call(self, prefix, count=1, timeout=10.0):
        """Waits until the pad got `count` calls that start with `prefix`; returns them."""
        deadline = time.monotonic() + timeout
        while True:
            found = [c for c in self.calls() if c.startswith(prefix)]
            if len(found) >= count:
                return found
            if time.monotonic() > deadline:
                raise AssertionError(f"no {count}x {prefix!r} among {self.calls()}")
            time.sleep(0.05)

    def close(self):
        if self.sock:
            self.sock.close()


@contextmanager
def pad_control(port):
    control = PadControl(port)
    try:
        yield control
    finally:
        control.close()


def webview_calls(svc):
    path = svc.dir / "virtual-webview.log"
    return path.read_bytes().decode("ascii").splitlines() if path.exists() else []


class MessageBoxes:
    """The message boxes a service shows, as (caption, text). On Windows a companion program in
    the same Wine prefix reads each box and presses its OK button; on Linux a box is a log line."""

    LINE = re.compile(r"^message box: \d\d:\d\d:\d\d:\d{3} (.*?): (.*?)\r?$", re.M)

    def __init__(self, svc):
        self.svc = svc
        self.seen = []
        self.proc = None
        if svc.build.is_windows:
            tool = svc.build.dir / "tools" / "wintool.exe"
            self.proc = subprocess.Popen([svc.build.wine, str(tool), "boxes", "120"], stdout=subprocess.PIPE,
                                         stderr=subprocess.DEVNULL, env=svc.build.wine_env())
            threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stdout:
            caption, _, text = raw.decode("utf-8", "replace").rstrip("\r\n").partition("\t")
            self.seen.append((caption, text))

    def current(self):
        if self.proc:
            return list(self.seen)
        return self.LINE.findall(self.svc.log_text())

    def wait(self, count, timeout=20.0):
        """Waits until at least `count` boxes were shown; returns them all."""
        deadline = time.monotonic() + timeout
        while len(self.current()) < count and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.current()

    def close(self):
        if self.proc:
            self.proc.kill()
            self.proc.wait()


@contextmanager
def message_boxes(svc):
    boxes = MessageBoxes(svc)
    try:
        yield boxes
    finally:
        boxes.close()


def xrandr(*args):
    return subprocess.run(["xrandr", *args], capture_output=True, text=True, timeout=30)


def monitor_count():
    if not os.environ.get("DISPLAY"):
        return 0
    listed = xrandr("--listmonitors")
    match = re.match(r"Monitors: (\d+)", listed.stdout)
    return int(match.group(1)) if match else 0


@pytest.fixture
def two_monitors():
    """The test display of scripts/test-display.sh: 1280x1024 primary, 800x600 to its right."""
    if not os.environ.get("DISPLAY"):
        pytest.skip("needs the two-monitor test display (scripts/test-display.sh)")
    assert monitor_count() == 2, "the test display must show the pad's monitor right of the primary"


def wintool(build, *args):
    """Output of the Windows test companion (tests/tools/wintool.cpp) in the test run's prefix."""
    return build.wintool(*args).stdout


def extern_window(build):
    """ExternWindow's "x y width height visible" on Windows."""
    return wintool(build, "window", "wke").split()


def wine_monitor_count(build):
    return len(wintool(build, "monitors").splitlines())


def wait_for_monitors(build, count, timeout=15.0):
    """Waits until the X server, and Wine for the Windows build, show `count` monitors."""
    deadline = time.monotonic() + timeout
    while monitor_count() != count or (build.is_windows and wine_monitor_count(build) != count):
        assert time.monotonic() < deadline, f"the test display did not come to {count} monitor(s)"
        time.sleep(0.1)


@contextmanager
def pad_monitor_unplugged(build):
    """Turns the pad's monitor of the test display off for a while."""
    assert xrandr("--output", "DUMMY1", "--off").returncode == 0
    try:
        wait_for_monitors(build, 1)
        yield
    finally:
        xrandr("--output", "DUMMY1", "--mode", "800x600", "--right-of", "DUMMY0")
        wait_for_monitors(build, 2)


@pytest.fixture
def pad_port():
    return free_port()
