"""Runs the service of each build for the integration tests.

Every test gets a fresh executable directory (the service's log folder and exchanged files live
there) holding a copy of the service and, unless the test leaves them out, the virtual devices.
The Windows builds run under Wine, each in the test run's prefix for its architecture
(VANTREL_WINEPREFIX_WINDOWS for the 32-bit build under wine32, VANTREL_WINEPREFIX_WINDOWS_X64 for
the 64-bit one under wine64); VANTREL_WINDOWS_BUILDS names the Windows builds to test (scripts/test.sh
sets it to what this machine can run).
"""
import asyncio
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest
import websockets

ROOT = Path(__file__).resolve().parents[2]
WS_URL = "ws://127.0.0.1:12001"
SERVICE_PORTS = (12001, 843)
# Wine's crash debugger key. With no debugger named, a program that crashes ends at once with its
# exception code; a debugger would keep the crashed process, and the sockets it listens on, alive.
AEDEBUG_KEY = r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug"


class Build:
    def __init__(self, name, exe, libs, wine=None):
        self.name = name
        variable = name.upper().replace("-", "_")
        # A developer can point the tests at other build folders.
        self.dir = Path(os.environ.get(f"VANTREL_BUILD_DIR_{variable}", ROOT / "build" / name))
        self.exe_name = exe
        self.libs = libs  # virtual device file names by device
        self.wine = wine  # the Wine loader of a Windows build
        self.wine_prefix = os.environ.get(f"VANTREL_WINEPREFIX_{variable}", os.environ.get("WINEPREFIX"))

    @property
    def available(self):
        if self.is_windows and self.name not in os.environ.get("VANTREL_WINDOWS_BUILDS", "windows").split():
            return False
        return (self.dir / "bin" / self.exe_name).exists()

    @property
    def is_windows(self):
        return self.wine is not None

    def wine_env(self, env=None):
        """The environment of a program of this Windows build: its prefix and the Chinese code page."""
        env = dict(os.environ if env is None else env)
        env["LANG"] = env.get("WINE_LANG", "zh_CN.UTF-8")
        if self.wine_prefix:
            env["WINEPREFIX"] = self.wine_prefix
        return env

    def wine_run(self, program, *args, timeout=30):
        """Runs a Windows program (a path, or a Wine built-in such as "reg") in this build's prefix."""
        return subprocess.run([self.wine, str(program), *map(str, args)], capture_output=True, text=True,
                              timeout=timeout, env=self.wine_env())

    def turn_off_crash_debugger(self, env):
        """Makes a crashed program of the prefix env names end at once with its exception code."""
        for name, value in (("Debugger", ""), ("Auto", "1")):
            subprocess.run([self.wine, "reg", "add", AEDEBUG_KEY, "/v", name, "/t", "REG_SZ", "/d", value, "/f"],
                           capture_output=True, timeout=60, env=env, check=True)

    def wintool(self, *args, timeout=30):
        """The Windows test companion (tests/tools/wintool.cpp) of this build."""
        return self.wine_run(self.dir / "tools" / "wintool.exe", *args, timeout=timeout)


WINDOWS_LIBS = {"pad": "PiboSignF.dll", "webview": "node.dll", "cardreader": "termb.dll"}
BUILDS = [
    Build("linux", "vantrel", {"pad": "libPiboSignF.so", "webview": "libnode.so", "cardreader": "libtermb.so"}),
    # The 32-bit release runs under Debian's `wine` (wine32), the 64-bit build under wine64 itself.
    Build("windows", "Vantrel.exe", WINDOWS_LIBS, wine="wine"),
    Build("windows-x64", "Vantrel.exe", WINDOWS_LIBS, wine="/usr/lib/wine/wine64"),
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, timeout=20.0, while_running=None):
    """Whether something listens on `port` within `timeout`; False at once when the process
    `while_running` (which should open it) has ended."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if while_running is not None and while_running.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def port_holders(port):
    """The processes (pid and name) listening on a local TCP port, as `ss` names them."""
    out = subprocess.run(["ss", "-Hltnp", f"sport = :{port}"], capture_output=True, text=True).stdout
    return sorted(set(re.findall(r'\("([^"]*)",pid=(\d+)', out)))


def wait_port_free(port, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with socket.socket() as s:
            # Connections of the ended service may linger in TIME_WAIT; only a listener matters.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind(("127.0.0.1", port))
                return True
            except OSError:
                time.sleep(0.05)
    return False


def put_copy(source, target):
    """Copies a program or library into a service's folder as a new file: a device host of a
    crashed run in that folder may still be ending (slowly in a sanitized build, which checks for
    leaks first), and its executable cannot be written nor its libraries overwritten under it."""
    Path(target).unlink(missing_ok=True)
    shutil.copy2(source, target)


class Service:
    """One running service in a directory of its own."""

    def __init__(self, build, run_dir, devices=("pad", "webview", "cardreader"), env=None, exe_name=None):
        self.build = build
        self.dir = Path(run_dir)
        self.dir.mkdir(parents=True, exist_ok=True)
        self.exe = self.dir / (exe_name or build.exe_name)
        put_copy(build.dir / "bin" / build.exe_name, self.exe)
        # The device hosts the service starts beside itself for the makers' libraries.
        for host in build.dir.glob("bin/*evice*ost*"):
            if host.name in ("vantrel-devicehost", "VantrelDeviceHost.exe", "VantrelDeviceHost32.exe"):
                put_copy(host, self.dir / host.name)
        for device in devices:
            put_copy(build.dir / "virtual" / build.libs[device], self.dir / build.libs[device])
        self.env = dict(os.environ)
        # A session of its own: the single-instance lock, the autostart entry and the home folder
        # stay inside the test's folder.
        session = self.dir.parent / "session"
        for sub in ("run", "home/.config"):
            (session / sub).mkdir(parents=True, exist_ok=True)
        (session / "run").chmod(0o700)
        self.env.update({"XDG_RUNTIME_DIR": str(session / "run"), "HOME": str(session / "home"),
                         "XDG_CONFIG_HOME": str(session / "home/.config")})
        self.env.update(env or {})
        if not build.is_windows:
            # A build with the sanitizers writes its reports beside the service, where make_service looks.
            for options in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
                self.env[options] = ":".join(filter(None, [self.env.get(options), f"log_path={self.dir / 'sanitizer'}"]))
        self.proc = None
        self.stop_asked = False
        self.end_expected = False  # a test that ends the service on purpose says so

    def command(self):
        if self.build.is_windows:
            return [self.build.wine, str(self.exe)]
        return [str(self.exe)]

    def launch_env(self):
        if self.build.is_windows:
            return self.build.wine_env(self.env)
        return dict(self.env)

    def start(self, wait=True):
        # A port still held by an earlier service would take this one's connections into a dead
        # backlog, and the wait below would take that for this service listening.
        for port in SERVICE_PORTS if wait else ():
            assert wait_port_free(port), f"port {port} is still held before the start: {port_holders(port)}"
        self.proc = subprocess.Popen(self.command(), cwd=self.dir, env=self.launch_env(),
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if wait:
            listening = wait_for_port(12001, while_running=self.proc)
            if not listening and self.build.is_windows and self.proc.poll() is not None and not self.log_text():
                # Now and then Wine ends a program it was starting before any of the program's own
                # code ran (no log line, not even the start). A second start tells that apart from a
                # service that cannot start, which fails again; what Wine said is kept in the output.
                wine_said = read_what_is_there(self.proc.stderr).strip().splitlines()[-5:]
                print(f"Wine ended the service before its first log line, exit code {self.proc.returncode}; "
                      f"started again. Wine said: {wine_said}", file=sys.stderr)
                self.proc = subprocess.Popen(self.command(), cwd=self.dir, env=self.launch_env(),
                                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                listening = wait_for_port(12001, while_running=self.proc)
            assert listening, f"the service did not start listening on 12001: {self.end_report()}"
            assert self.proc.poll() is None, f"the service ended at its start: {self.end_report()}"
        return self

    def stop(self):
        self.stop_asked = True
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM if not self.build.is_windows else signal.SIGKILL)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        wait_port_free(12001)

    def ended_by_itself(self):
        """True when the service ended before the test stopped it, other than by its own "Exit"."""
        if self.proc is None or self.stop_asked or self.proc.poll() is None:
            return False
        return self.proc.returncode != 0

    def end_report(self):
        """How the process ended: its exit code or signal, and what Wine said of an unhandled exception."""
        code = self.proc.poll()
        if code is None:
            return "still running"
        if code < 0:
            how = f"killed by {signal.Signals(-code).name}"
        elif self.build.is_windows:
            # Wine passes on the low byte of the exception code: 5 for 0xC0000005, an access violation.
            how = f"exit code {code} (the low byte of the exception code, if it crashed)"
        else:
            how = f"exit code {code}"
        said = [line for line in read_what_is_there(self.proc.stderr).splitlines() if "nhandled" in line]
        return "; ".join([how, *said[:3]])

    def sanitizer_reports(self):
        """What a build with the sanitizers reported while this service ran (leaks at its exit too)."""
        return [p.read_text("utf-8", "replace") for p in sorted(self.dir.glob("sanitizer.*"))]

    def log_text(self, encoding="utf-8"):
        """The day's log as text (all files of the log folder, in name order)."""
        log_dir = self.dir / "log"
        if not log_dir.exists():
            return ""
        return "".join(p.read_bytes().decode(encoding, "replace") for p in sorted(log_dir.iterdir()))

    def log_bytes(self):
        log_dir = self.dir / "log"
        if not log_dir.exists():
            return b""
        return b"".join(p.read_bytes() for p in sorted(log_dir.iterdir()))

    def wait_for_log(self, needle, timeout=10.0, encoding="utf-8"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if needle in self.log_text(encoding):
                return True
            time.sleep(0.05)
        return False


def read_what_is_there(stream):
    """What a pipe holds now, without waiting for its end (a program started by the service, such as
    Wine's server, may keep it open)."""
    if stream is None:
        return ""
    os.set_blocking(stream.fileno(), False)
    try:
        data = stream.read() or b""
    except (BlockingIOError, ValueError):
        data = b""
    return data.decode("utf-8", "replace")


def free_service_ports(build):
    """Frees the service's ports of whatever an ended service left there. Under Wine a crashed
    program's sockets live on in its prefix (a crash debugger, a stuck process): the prefix's
    programs are ended. Returns what still held a port."""
    held = [port for port in SERVICE_PORTS if not wait_port_free(port, timeout=5)]
    if held and build.is_windows:
        subprocess.run(["wineserver", "-k"], env=build.wine_env(), capture_output=True, timeout=60)
        held = [port for port in held if not wait_port_free(port, timeout=10)]
    return {port: port_holders(port) for port in held}


def available_builds():
    return [pytest.param(b, id=b.name) for b in BUILDS if b.available]


@pytest.fixture(params=available_builds())
def build(request):
    return request.param


@pytest.fixture
def make_service(build, tmp_path):
    """Factory: make_service(devices=..., env=...) starts a service; all are stopped at the end."""
    started = []

    def make(devices=("pad", "webview", "cardreader"), env=None, start=True, subdir="svc", exe_name=None):
        svc = Service(build, tmp_path / subdir, devices=devices, env=env, exe_name=exe_name)
        started.append(svc)
        return svc.start() if start else svc

    yield make
    # What a service that ended by itself (a crash) says is taken before it is stopped; then every
    # port it held is freed, so nothing of it reaches the next test.
    ended = [svc.end_report() for svc in started if svc.ended_by_itself() and not svc.end_expected]
    for svc in reversed(started):
        svc.stop()
    held = free_service_ports(build)
    reports = [report for svc in started for report in svc.sanitizer_reports()]
    assert not ended, "the service ended by itself during the test: " + " | ".join(ended)
    assert not held, f"ports still held after the test: {held}"
    assert not reports, "sanitizer reports of the service:\n" + "\n".join(reports)


@pytest.fixture
def service(make_service):
    return make_service()


_open_connections = []


def run(coro, timeout=60):
    """Runs one asyncio scenario of a test; connections it left open are closed at its end."""
    async def scenario():
        try:
            return await asyncio.wait_for(coro, timeout)
        finally:
            for ws in _open_connections:
                ws.close_timeout = 1
                await ws.close()
            _open_connections.clear()
    return asyncio.run(scenario())


async def connect(path="/pc", **kwargs):
    ws = await websockets.connect(WS_URL + path, max_size=None, ping_interval=None, **kwargs)
    _open_connections.append(ws)
    return ws


async def recv_json(ws, timeout=10.0):
    return json.loads(await asyncio.wait_for(ws.recv(), timeout))


async def next_message(ws, type_name=None, timeout=10.0):
    """The next message (of the given typeName; others are skipped) with its arrival time."""
    deadline = time.monotonic() + timeout
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"no {type_name or 'message'} within {timeout} s")
        message = json.loads(await asyncio.wait_for(ws.recv(), left))
        if type_name is None or message.get("typeName") == type_name:
            return message, time.monotonic()


async def recv_until(ws, type_name, timeout=10.0):
    """Reads messages until one of the given typeName arrives; returns it."""
    message, _ = await next_message(ws, type_name, timeout)
    return message
