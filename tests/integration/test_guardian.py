"""The guardian (vantrel-guardian, VantrelGuardian.exe) starts the service beside it and starts it
again after a crash or a kill, at once the first time and after a pause that grows while crashes
follow each other; the log
says why each time. A service whose main thread stops answering the guardian's heartbeat is ended
and started again the same way. A service that says it ends as asked ("Exit", SIGTERM, the
installers' stop) stays ended, and so does the guardian; any other end, exit code 0 included, is a
restart."""
import asyncio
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

from conftest import connect, recv_json, run, wait_for_port, wait_port_free
from pad_control import command

READ_CARD = '{"method":"PiboReadIDCard","param":""}'

CRASHES = {
    # device: (the variable that makes its virtual library fault, the value, the page's command)
    # (the web view: the makers' libraries run in device hosts, whose crashes the service outlives)
    "webview": ("VANTREL_VIRTUAL_WEBVIEW_CRASH_ON", "wkeCreateWebWindow",
                command("PiboExtendUrl", "http://127.0.0.1:8080/pad.html")),
}


def guardian_name(build):
    return "VantrelGuardian.exe" if build.is_windows else "vantrel-guardian"


class Guarded:
    """A service folder with the guardian beside the service, the guardian started."""

    def __init__(self, build, svc):
        self.build = build
        self.svc = svc
        self.path = svc.dir / guardian_name(build)
        shutil.copy2(build.dir / "bin" / guardian_name(build), self.path)
        command_line = [build.wine, str(self.path)] if build.is_windows else [str(self.path)]
        self.proc = subprocess.Popen(command_line, cwd=svc.dir, env=svc.launch_env(), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def service_pid(self):
        """The Linux service the guardian started (its child)."""
        children = Path(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children").read_text().split()
        return int(children[0]) if children else None

    def log_text(self):
        """The daily log files only: beside them the crash marker comes and goes, and Windows
        builds leave minidumps."""
        text = ""
        for path in sorted((self.svc.dir / "log").glob("[0-9]*_[0-9]*_[0-9]*.txt")):
            try:
                text += path.read_bytes().decode("utf-8", "replace")
            except FileNotFoundError:
                pass
        return text

    def wait_for_log(self, needle, timeout=10.0):
        deadline = time.monotonic() + timeout
        while needle not in self.log_text():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def guardian_lines(self):
        return re.findall(r"^guardian: [0-9:]+ (.*)\r$", self.log_text(), re.M)

    def stop(self):
        """Asks the guardian to stop as the installers do, and waits for its end."""
        for _ in range(3):
            if self.proc.poll() is not None:
                return
            if self.build.is_windows:
                # (Under Wine a program started while crashed ones are being ended can fail to
                # start or to see the window; it is asked again.)
                self.build.wintool("close", "Vantrel Guardian")
            else:
                self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def ending_time(build):
    """How long a crashed service may take to end: under Wine, writing its minidump takes up to
    some 20 s (Wine's dbghelp reads the symbols of every module)."""
    return 40 if build.is_windows else 10


@pytest.fixture
def guarded(make_service, build):
    """guarded(env=...) -> a Guarded whose service answers on 12001; all are stopped at the end."""
    started = []

    def make(env=None):
        svc = make_service(env=env, start=False)
        assert wait_port_free(12001, timeout=ending_time(build))
        g = Guarded(build, svc)
        started.append(g)
        assert wait_for_port(12001, timeout=30), "the guardian's service does not listen"
        return g

    yield make
    for g in started:
        g.stop()
    assert wait_port_free(12001, timeout=ending_time(build)), "the guardian's service still listens after the guardian was stopped"


def answers_the_test_message():
    async def ask():
        pc = await connect("/pc")
        await pc.send("are you there")
        assert await recv_json(pc) == {"typeName": "test"}
    run(ask())


def crash_through(page_command):
    """Sends the command that makes a device library fault; returns when the connection drops."""
    async def crash():
        pc = await connect("/pc")
        await pc.send(page_command)
        await pc.wait_closed()
    run(crash())
    return time.monotonic()


def seconds_until_started_again(g, since, restarts, timeout=90):
    """Seconds from `since` until the service's run after its `restarts`-th start again has begun
    (its start line); returns once that run listens. The start line is the guardian's part: a
    Windows build under Wine then takes about two seconds more to open its port (its windows and
    tray icon under Wine), which no guardian can shorten."""
    deadline = time.monotonic() + timeout
    while len(re.findall(r"^start: ", g.log_text(), re.M)) < restarts + 1:
        assert time.monotonic() < deadline, "the service was not started again"
        time.sleep(0.02)
    started = time.monotonic() - since
    assert wait_for_port(12001, timeout=timeout), "the service started again does not listen"
    return started


def crash_cause(build):
    return r"exception 0xC0000005 \(access violation\)" if build.is_windows else r"signal 11 \(SIGSEGV\)"


@pytest.mark.parametrize("device", CRASHES)
def test_a_library_that_crashes_the_service_finds_it_back_within_two_seconds(guarded, build, device):
    variable, value, page_command = CRASHES[device]
    g = guarded(env={variable: value})

    dropped = crash_through(page_command)
    assert seconds_until_started_again(g, dropped, 1) < 2.0
    # The service's own crash line, then the guardian's with the cause and the pause.
    (said,) = g.guardian_lines()
    assert re.fullmatch(f"the service ended by {crash_cause(build)} after \\d+ s of running; "
                        "starting it again at once", said), said
    text = g.log_text()
    assert text.index("crash: ") < text.index("guardian: ")
    assert g.wait_for_log("the previous run ended by a crash in " + build.libs[device])

    # A page connects again and is served: the test reply, and a command of the other device.
    answers_the_test_message()
    if device == "webview":
        async def read_card():
            pc = await connect("/pc")
            await pc.send(READ_CARD)
            reply = await recv_json(pc, timeout=20)
            assert reply.get("typeName") == "PiboIDCardInfo" or reply.get("typeName") == "Error", reply
        run(read_card())
    assert g.proc.poll() is None


def test_crashes_that_follow_each_other_are_started_again_after_a_growing_pause(guarded, build):
    variable, value, page_command = CRASHES["webview"]
    g = guarded(env={variable: value})
    waits = []
    for restarts in (1, 2, 3, 4):
        waits.append(seconds_until_started_again(g, crash_through(page_command), restarts))
    pauses = [re.search(r"starting it again (.*)$", line).group(1) for line in g.guardian_lines()]
    assert pauses == ["at once", "in 1 s", "in 2 s", "in 4 s"]
    # Each start waited out its pause (the lower bound is the behaviour; no upper bound is timed).
    assert waits[1] >= 0.9 and waits[2] >= 1.9 and waits[3] >= 3.9, waits
    answers_the_test_message()


def test_a_killed_service_is_started_again_with_the_cause(guarded, build):
    g = guarded()
    if build.is_windows:
        # A thread started at address 0 in the service: it ends as a crash does.
        assert build.wintool("crash-service").returncode == 0
        cause = crash_cause(build)
    else:
        os.kill(g.service_pid(), signal.SIGKILL)
        cause = r"signal 9 \(SIGKILL\)"
    seconds_until_started_again(g, time.monotonic(), 1)
    (said,) = g.guardian_lines()
    assert re.fullmatch(f"the service ended by {cause} after \\d+ s of running; starting it again at once", said), said
    answers_the_test_message()


@pytest.mark.parametrize("how", ["exit", "guardian stopped"])
def test_a_service_ended_as_asked_is_not_started_again(guarded, build, how):
    g = guarded()
    if how == "exit":
        # "Exit" in the tray menu, which SIGTERM takes too on Linux.
        if build.is_windows:
            assert build.wintool("exit-from-tray").returncode == 0
        else:
            os.kill(g.service_pid(), signal.SIGTERM)
    else:
        # What the installers do before they end or replace the service.
        g.stop()
    # The guardian's own end is the sign that nothing will start the service again.
    assert g.proc.wait(timeout=20) == 0
    assert wait_port_free(12001)
    assert g.wait_for_log("exit: ")
    assert g.guardian_lines() == []
    with socket.socket() as s:
        assert s.connect_ex(("127.0.0.1", 12001)) != 0


def test_a_service_beside_its_guardian_has_the_session_start_the_guardian(guarded, build):
    g = guarded()
    if build.is_windows:
        value = build.wine_run("reg", "query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run",
                               "/v", "Vantrel.exe").stdout
        assert value.strip().lower().endswith("\\" + guardian_name(build).lower()), value
    else:
        entry = (Path(g.svc.env["XDG_CONFIG_HOME"]) / "autostart" / "Vantrel.desktop").read_text()
        assert f'Exec="{g.path}"' in entry, entry


def test_a_guardian_stopped_during_its_pause_starts_nothing(guarded, build):
    # What an upgrade or an uninstall meets while a library crashes the service again and again.
    if build.is_windows:
        # Under Wine, in this test alone, wintool does not find the guardian's window (FindWindowW
        # of its class fails from the first moment), while it does in the other tests and by hand.
        pytest.skip("the guardian's window is not found by wintool here under Wine: to be looked into")
    variable, value, page_command = CRASHES["webview"]
    g = guarded(env={variable: value})
    for restarts in (1, 2):
        seconds_until_started_again(g, crash_through(page_command), restarts)
    crash_through(page_command)
    deadline = time.monotonic() + 90
    while len(g.guardian_lines()) < 3:
        assert time.monotonic() < deadline, "the guardian said nothing of the third end"
        time.sleep(0.02)
    assert g.guardian_lines()[-1].endswith("starting it again in 2 s")
    g.stop()
    assert g.proc.returncode == 0
    assert len(re.findall(r"^start: ", g.log_text(), re.M)) == 3
    with socket.socket() as s:
        assert s.connect_ex(("127.0.0.1", 12001)) != 0


def test_a_main_thread_held_in_a_library_call_is_ended_and_started_again_with_the_call_named(guarded, build):
    # A web view whose window call never returns holds the main thread, and with it the page's
    # command that waits for it; the process stays alive.
    g = guarded(env={"VANTREL_VIRTUAL_WEBVIEW_HANG_ON": "wkeCreateWebWindow"})
    record = g.svc.dir / "virtual-webview.log"

    async def hold_the_main_thread():
        pc = await connect("/pc")
        await pc.send(command("PiboExtendUrl", "http://127.0.0.1/pad.html"))
        deadline = time.monotonic() + 20
        while not (record.exists() and "hanging in wkeCreateWebWindow" in record.read_text()):
            assert time.monotonic() < deadline, "the web view was never called"
            await asyncio.sleep(0.05)
        held = time.monotonic()
        await asyncio.wait_for(pc.wait_closed(), 40)  # the service is ended
        return held

    held = run(hold_the_main_thread())
    assert seconds_until_started_again(g, held, 1) < 20
    text = g.log_text()
    assert re.search(r"^hang: [0-9:]+ the main thread has not answered the guardian for 15 s, "
                     r"during PiboExtendUrl \(on another thread\)", text, re.M), text
    (said,) = g.guardian_lines()
    assert re.fullmatch(r"the service ended by the guardian \(its main thread did not answer for 15 s\) "
                        r"after \d+ s of running; starting it again at once", said), said
    assert text.index("hang: ") < text.index("guardian: ")
    answers_the_test_message()


def test_a_kill_that_reports_exit_code_0_is_a_restart(guarded, build):
    if not build.is_windows:
        pytest.skip("a kill on Linux reports its signal; the exit code 0 case is tested with a stand-in service")
    g = guarded()
    # Under Wine a forced end reports exit code 0, as an ordered one does.
    # (taskkill speaks the prefix's code page: its output is not read.)
    subprocess.run([build.wine, "taskkill", "/F", "/IM", "Vantrel.exe"], env=build.wine_env(), capture_output=True,
                   timeout=30)
    seconds_until_started_again(g, time.monotonic(), 1, timeout=60)
    (said,) = g.guardian_lines()
    assert re.fullmatch(r"the service ended by exit code 0 without an ordered end after \d+ s of running; "
                        r"starting it again at once", said), said
    answers_the_test_message()


STAND_IN_SERVICE = """#!{python}
# Counts its runs; the first ends with exit code 0 without a word, the second says it ends on purpose.
import os, pathlib
runs = pathlib.Path(__file__).with_name("runs")
runs.write_text(runs.read_text() + "run\\n" if runs.exists() else "run\\n")
if len(runs.read_text().split()) >= 2:
    os.write(int(os.environ["VANTREL_GUARDIAN_CHANNEL"]), b"exit asked\\n")
"""


def test_only_the_services_word_makes_an_end_ordered(build, tmp_path):
    if build.is_windows:
        pytest.skip("the Windows build's kill with exit code 0 is tested with the service itself")
    folder = tmp_path / "stand-in"
    folder.mkdir()
    guardian = folder / guardian_name(build)
    shutil.copy2(build.dir / "bin" / guardian_name(build), guardian)
    service = folder / "vantrel"
    service.write_text(STAND_IN_SERVICE.format(python=sys.executable))
    service.chmod(0o755)
    proc = subprocess.run([str(guardian)], cwd=folder, capture_output=True, timeout=30)
    assert proc.returncode == 0
    assert (folder / "runs").read_text().split() == ["run", "run"]
    log = "".join(p.read_bytes().decode() for p in (folder / "log").glob("*.txt"))
    assert re.findall(r"^guardian: [0-9:]+ (.*)\r$", log, re.M) == [
        "the service ended by exit code 0 without an ordered end after 0 s of running; starting it again at once"]


def test_the_installers_stop_ends_guardian_and_service_as_asked(guarded, build):
    if not build.is_windows:
        pytest.skip("the guardian's /stop is the Windows installers' (Linux packages send SIGTERM)")
    g = guarded()
    stopped = build.wine_run(str(g.path), "/stop", timeout=40)
    assert stopped.returncode == 0, stopped.stdout
    assert g.proc.wait(timeout=20) == 0
    assert wait_port_free(12001)
    assert g.wait_for_log("exit: ")
    assert g.guardian_lines() == []
