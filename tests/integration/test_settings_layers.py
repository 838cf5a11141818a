"""The administrators' settings above Vantrel.ini: on Windows the policy keys (HKLM, then HKCU)
written with `reg add`, on Linux root's /etc/vantrel/Vantrel.ini (put in place in a mount namespace
of the service's own, over an overlay of /etc). Whatever the file beside the executable says of a
section they set counts for nothing, and the log names each section's source. Also: an installation
in Program Files writes its log into the user's data folder."""
import os
import re
import subprocess
from pathlib import Path

import pytest
import websockets

from conftest import WS_URL, run, wait_for_port

ADMIN_ORIGINS = {"allow": ["https://counter.example", "https://second.example"], "others": "deny"}
TELLER_FILE = "[Origins]\nothers=allow\n[Log]\ncommands=whole\n[Camera]\npace=fastest\n"


async def status_of(origin):
    try:
        ws = await websockets.connect(WS_URL + "/pc", origin=origin, ping_interval=None, open_timeout=30)
    except websockets.exceptions.InvalidStatusCode as refused:
        return refused.status_code
    await ws.close()
    return 101


def wine(build, *args):
    """A Wine program of the build's prefix; what it says is in the prefix's code page."""
    done = subprocess.run([build.wine, *map(str, args)], capture_output=True, timeout=60, env=build.wine_env())
    return done.returncode, done.stdout.decode("utf-8", "replace").strip()


def policy_key_added(build, root, section, name, kind, data):
    code, said = wine(build, "reg", "add", rf"{root}\Software\Policies\Vantrel\{section}", "/v", name, "/t", kind,
                      "/d", data, "/f")
    assert code == 0, said


def start_under_policy(make_service, build, tmp_path):
    """The service with the teller's Vantrel.ini beside it and the administrators' [Origins] and
    [Log] above it; returns it with the name of the administrators' source."""
    svc = make_service(start=False, devices=())
    (svc.dir / "Vantrel.ini").write_text(TELLER_FILE)
    if build.is_windows:
        policy_key_added(build, "HKLM", "Origins", "allow", "REG_MULTI_SZ", r"\0".join(ADMIN_ORIGINS["allow"]))
        policy_key_added(build, "HKLM", "Origins", "others", "REG_SZ", ADMIN_ORIGINS["others"])
        policy_key_added(build, "HKCU", "Log", "keep_days", "REG_DWORD", "30")
        svc.start()
        return svc, r"HKLM\Software\Policies\Vantrel", r"HKCU\Software\Policies\Vantrel"
    if os.geteuid() != 0:
        pytest.skip("/etc/vantrel is put in place in a mount namespace (root)")
    upper, work = tmp_path / "etc-upper", tmp_path / "etc-work"
    (upper / "vantrel").mkdir(parents=True)
    work.mkdir()
    (upper / "vantrel" / "Vantrel.ini").write_text(
        "[Origins]\nallow=" + ", ".join(ADMIN_ORIGINS["allow"]) + f"\nothers={ADMIN_ORIGINS['others']}\n"
        "[Log]\nkeep_days=30\n")
    script = 'mount -t overlay overlay -o "lowerdir=/etc,upperdir=$0,workdir=$1" /etc && exec "$2"'
    svc.proc = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, str(upper),
                                 str(work), str(svc.exe)], cwd=svc.dir, env=svc.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
    assert wait_for_port(12001)
    return svc, "/etc/vantrel/Vantrel.ini", None


def test_the_administrators_sections_win_over_the_file_beside_the_executable(make_service, build, tmp_path):
    svc, source, user_source = start_under_policy(make_service, build, tmp_path)
    try:
        assert run(status_of("https://unknown.example")) == 403
        assert run(status_of("https://second.example")) == 101
        file = re.escape(str(svc.dir / "Vantrel.ini") if not build.is_windows else "Vantrel.ini")
        assert svc.wait_for_log("refused https://unknown.example")
        text = svc.log_text()
        lines = [line.split(" ", 2)[2] for line in text.splitlines() if line.startswith("settings: ")]
        if user_source:
            assert f"{source}: gives [Origins]" in lines
            assert f"{user_source}: gives [Log]" in lines
        else:
            assert f"{source}: gives [Origins], [Log]" in lines
        (file_line,) = [line for line in lines if re.match(rf".*{file}: ", line)]
        assert "gives [Camera]" in file_line and f"[Origins] is set by {source} instead" in file_line
        assert re.search(r"refused https://unknown\.example: .*" + re.escape(source), text)
    finally:
        svc.stop()
        if build.is_windows:
            for root in ("HKLM", "HKCU"):
                wine(build, "reg", "delete", rf"{root}\Software\Policies\Vantrel", "/f")


def test_an_installation_in_program_files_writes_into_the_users_data_folder(make_service, build):
    if not build.is_windows:
        pytest.skip("Linux's root-owned /opt/vantrel is test_deb.py's")
    prefix = build.wine_prefix or os.path.expanduser("~/.wine")
    svc = make_service(start=False, devices=())
    installed = os.path.join(prefix, "drive_c", "Program Files", "VantrelTest")
    os.makedirs(installed, exist_ok=True)
    exe = os.path.join(installed, "Vantrel.exe")
    subprocess.run(["cp", str(svc.exe), exe], check=True)
    svc.exe = type(svc.exe)(exe)
    svc.dir = type(svc.dir)(installed)
    local = wine(build, "cmd", "/c", "echo %LOCALAPPDATA%")[1]
    data = wine(build, "winepath", "-u", local + r"\Vantrel")[1]
    try:
        svc.start()
        assert run(status_of(None)) == 101
        logs = [os.path.join(data, "log", name) for name in os.listdir(os.path.join(data, "log"))]
        assert any("start: " in open(p, encoding="utf-8", errors="replace").read() for p in logs)
        assert not os.path.exists(os.path.join(installed, "log"))
    finally:
        svc.stop()
        subprocess.run(["rm", "-rf", installed, data])


def test_autostart_register_no_leaves_the_session_start_alone(make_service, build):
    svc = make_service(start=False, devices=())
    (svc.dir / "Vantrel.ini").write_text("[Autostart]\nregister=no\n")
    run_key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
    if build.is_windows:
        wine(build, "reg", "delete", run_key, "/v", "Vantrel.exe", "/f")
    svc.start()
    assert svc.wait_for_log("not registered: [Autostart] register=no")
    if build.is_windows:
        assert wine(build, "reg", "query", run_key, "/v", "Vantrel.exe")[0] != 0
    else:
        assert not (Path(svc.env["XDG_CONFIG_HOME"]) / "autostart").exists()
