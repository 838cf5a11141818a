"""Start-up and lifetime of the service of each build: single instance, autorun, log, tray, exit."""
import os
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import ROOT, connect, recv_json, run, wait_for_port, wait_port_free


def wintool(build, *args, timeout=30):
    return build.wintool(*args, timeout=timeout)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def test_second_instance_exits_silently_and_the_first_runs_on(make_service):
    first = make_service()
    second = subprocess.run(first.command(), cwd=first.dir, env=first.launch_env(),
                            capture_output=True, timeout=60)
    assert second.returncode == 0
    assert second.stdout == b""

    async def still_serving():
        pc = await connect("/pc")
        await pc.send("ping")
        assert await recv_json(pc) == {"typeName": "test"}
    run(still_serving())


def start_with_private_tmp(make_service, tmp_path, tmp, subdir):
    """A Linux service without XDG_RUNTIME_DIR whose /tmp is the folder `tmp` (in a mount namespace
    of its own), so the lock folder it keeps there is this test's alone. The test's folder, which
    may lie in the real /tmp, is mounted again at its place under the new one."""
    svc = make_service(start=False, subdir=subdir)
    del svc.env["XDG_RUNTIME_DIR"]
    real = tmp_path.resolve()
    again = ""
    if real.is_relative_to("/tmp"):
        again = tmp / real.relative_to("/tmp")
        again.mkdir(parents=True, exist_ok=True)
    script = '{ [ -z "$1" ] || mount --bind "$0" "$1"; } && mount --rbind "$2" /tmp && exec "$3"'
    svc.proc = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                                 str(real), str(again), str(tmp), str(svc.exe)],
                                cwd=svc.dir, env=svc.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return svc


def linux_with_mount_namespaces(build):
    if build.is_windows:
        pytest.skip("the Linux lock file")
    if os.geteuid() != 0:
        pytest.skip("a private /tmp needs a mount namespace (root)")


def test_linux_lock_without_a_runtime_folder_lives_in_a_private_tmp_folder(make_service, build, tmp_path):
    linux_with_mount_namespaces(build)
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    tmp.chmod(0o1777)
    first = start_with_private_tmp(make_service, tmp_path, tmp, "first")
    assert wait_for_port(12001)
    folder = tmp / f"vantrel-{os.getuid()}"
    assert folder.is_dir() and folder.stat().st_mode & 0o777 == 0o700
    assert (folder / f"vantrel.{os.getuid()}.lock").exists()

    second = start_with_private_tmp(make_service, tmp_path, tmp, "second")
    assert second.proc.wait(timeout=30) == 0
    assert second.proc.stdout.read() == b""
    assert first.proc.poll() is None


@pytest.mark.parametrize("spoiled", ["another user's", "open to others", "a link"])
def test_linux_service_starts_when_its_tmp_lock_folder_is_spoiled(make_service, build, tmp_path, spoiled):
    linux_with_mount_namespaces(build)
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    tmp.chmod(0o1777)
    folder = tmp / f"vantrel-{os.getuid()}"
    if spoiled == "a link":
        (tmp / "elsewhere").mkdir(mode=0o700)
        folder.symlink_to(tmp / "elsewhere")
    else:
        folder.mkdir()
        folder.chmod(0o777 if spoiled == "open to others" else 0o700)
        if spoiled == "another user's":
            os.chown(folder, 65534, 65534)
    svc = start_with_private_tmp(make_service, tmp_path, tmp, "svc")
    assert wait_for_port(12001), "the service did not start"
    assert svc.wait_for_log("started without the single-instance lock")
    assert not list(folder.iterdir())  # nothing was put in the spoiled folder


def test_autorun_holds_the_executables_path_under_the_fixed_name(make_service, build):
    # Another file name registers under the same value name, with its own path.
    svc = make_service(exe_name="Renamed.exe" if build.is_windows else "renamed")
    if build.is_windows:
        out = build.wine_run("reg", "query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run",
                             "/v", "Vantrel.exe", timeout=60).stdout
        assert "Vantrel.exe" in out
        assert windows_path(svc.exe).lower() in out.lower()
    else:
        entry = (Path(svc.env["XDG_CONFIG_HOME"]) / "autostart" / "Vantrel.desktop").read_text()
        assert f'Exec="{svc.exe}"' in entry


def test_log_lines_are_exact(service):
    async def scenario():
        pc = await connect("/pc")
        await pc.send("100% done")
        assert await recv_json(pc) == {"typeName": "test"}
    run(scenario())
    raw = service.log_bytes()
    day = time.strftime("%Y_%m_%d")
    assert (service.dir / "log" / f"{day}.txt").exists()
    assert re.search(rb"^recv message: : \d\d:\d\d:\d\d:\d\d\d 100% done\r\n", raw, re.M)


def test_windows_tray_icon_and_exit(make_service, build):
    if not build.is_windows:
        pytest.skip("the tray exists on Windows only")
    svc = make_service()
    deadline = time.monotonic() + 20
    while wintool(build, "tray-icon").stdout.strip() != "1":
        assert time.monotonic() < deadline, "the tray icon was not added"
        time.sleep(0.2)
    assert wintool(build, "window", "ZEKT Multi-function Service").stdout.split()[2:4] == ["0", "0"]
    assert wintool(build, "exit-from-tray").returncode == 0
    assert svc.proc.wait(timeout=30) == 0
    assert wintool(build, "tray-icon").stdout.strip() == "0"


def test_linux_sigterm_takes_the_exit_path(make_service, build):
    if build.is_windows:
        pytest.skip("Windows ends through the tray menu")
    svc = make_service()
    svc.proc.send_signal(signal.SIGTERM)
    assert svc.proc.wait(timeout=10) == 0
    assert wait_port_free(12001)


def test_a_start_without_a_display_says_so(make_service, build):
    if build.is_windows:
        pytest.skip("a Windows session always has its desktop")
    svc = make_service(env={"DISPLAY": ""})
    assert svc.wait_for_log("display: ")
    assert re.search(r"display: [0-9:]+ no display: no monitors can be found; the pad's screen cannot work\r\n",
                     svc.log_text())


def test_a_start_with_a_display_says_nothing_of_it(make_service, build):
    if build.is_windows or not os.environ.get("DISPLAY"):
        pytest.skip("needs the test display")
    svc = make_service()
    assert svc.wait_for_log("start: ")

    async def ping():
        pc = await connect("/pc")
        await pc.send("ping")
        assert await recv_json(pc) == {"typeName": "test"}
    run(ping())  # the "/pc" hook's scan waits for the one the start began
    assert "display: " not in svc.log_text()
