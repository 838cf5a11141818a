"""The Linux build on a C library older than the build machine's: a minimal Debian 11 root (GNU C
library 2.31, no desktop libraries; scripts/build-old-glibc-root.sh, cached) where the service
starts, answers a page and says in its log that it runs without monitors, and where the probe of
the linking for older C libraries (tests/old_glibc) passes. The files' symbol versions, which bound
the oldest library at 2.28, are checked in tests/files/test_linux_files.py. The probe also runs here
with every fallback taken, since 2.31 already has some of the functions it stands in for."""
import os
import platform
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from conftest import ROOT, connect, recv_json, run, wait_for_port, wait_port_free

BUILD = Path(os.environ.get("VANTREL_BUILD_DIR_LINUX", ROOT / "build/linux"))
DEVICES = ["libPiboSignF.so", "libnode.so", "libtermb.so"]


@pytest.fixture(scope="module")
def built():
    if not (BUILD / "bin" / "old_glibc_probe").exists():
        pytest.skip("the Linux build for older C libraries (x86_64) is not built")
    return BUILD


@pytest.fixture(scope="module")
def old_root(built):
    if os.geteuid() != 0 or platform.machine() != "x86_64":
        pytest.skip("the older system's root needs root (chroot) on x86_64")
    made = subprocess.run(["bash", str(ROOT / "scripts" / "build-old-glibc-root.sh")], capture_output=True,
                          text=True, timeout=1800)
    assert made.returncode == 0, made.stderr
    root = Path(made.stdout.strip())
    version = subprocess.run(["chroot", str(root), "getconf", "GNU_LIBC_VERSION"], capture_output=True, text=True,
                             check=True).stdout.split()[-1]
    assert tuple(int(p) for p in version.split(".")) < (2, 34), f"the root's C library is {version}"
    return root


@pytest.fixture
def place(old_root):
    """A folder of the test's own inside the root: (its path outside, its path inside)."""
    outside = Path(tempfile.mkdtemp(prefix="vantrel-", dir=old_root / "tmp"))
    outside.chmod(0o755)
    yield outside, "/tmp/" + outside.name
    shutil.rmtree(outside, ignore_errors=True)


def start_in_root(root, inside, program, **kwargs):
    """Starts `program` of the folder `inside` in the root, with the root's own /proc in a mount
    namespace of its own (nothing of it stays mounted) and a plain environment; the process is the
    program itself."""
    script = ('mount -t proc proc "$1/proc" && exec chroot "$1" /usr/bin/env -i PATH=/usr/bin:/bin '
              'HOME="$2/home" XDG_RUNTIME_DIR="$2/run" DISPLAY=:0 /bin/sh -c \'cd "$0" && exec "./$1"\' "$2" "$3"')
    return subprocess.Popen(["unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                             str(root), inside, program], **kwargs)


def log_text(folder):
    log_dir = folder / "log"
    return "".join(p.read_text(errors="replace") for p in sorted(log_dir.iterdir())) if log_dir.exists() else ""


@pytest.mark.parametrize("probe", ["old_glibc_probe", "old_glibc_probe_fallbacks"])
def test_the_probe_passes_here(built, probe):
    done = subprocess.run([str(built / "bin" / probe)], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "FAILED" not in done.stdout and done.stdout.count(": ok") == 9


def test_the_probe_passes_on_the_older_c_library(built, old_root, place):
    outside, inside = place
    shutil.copy2(built / "bin" / "old_glibc_probe", outside)
    probe = start_in_root(old_root, inside, "old_glibc_probe", stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    said, _ = probe.communicate(timeout=60)
    assert probe.returncode == 0, said
    assert said.count(": ok") == 9, said


def test_the_service_runs_on_the_older_c_library_without_desktop_libraries(built, old_root, place):
    outside, inside = place
    for sub in ("home", "run"):
        (outside / sub).mkdir(mode=0o700)
    shutil.copy2(built / "bin" / "vantrel", outside)
    # The makers' libraries are loaded by the device host beside the service.
    shutil.copy2(built / "bin" / "vantrel-devicehost", outside)
    for device in DEVICES:
        shutil.copy2(built / "virtual" / device, outside)
    assert wait_port_free(12001)
    service = start_in_root(old_root, inside, "vantrel", stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        assert wait_for_port(12001), "the service did not start listening on 12001"
        assert service.poll() is None, service.stderr.read().decode(errors="replace")

        async def scenario():
            ws = await connect("/pc")
            await ws.send("test")
            return await recv_json(ws)
        assert run(scenario()) == {"typeName": "test"}

        # Said by the start's look for monitors, on a thread of its own.
        line = "the desktop library libX11.so.6 cannot be loaded"
        deadline = time.monotonic() + 10
        while line not in log_text(outside) and time.monotonic() < deadline:
            time.sleep(0.05)
        assert line in log_text(outside)
        assert "the service runs without monitors" in log_text(outside)
        # The "/pc" page opened the virtual pad: a library that did not load would be a message box.
        assert "message box" not in log_text(outside)
    finally:
        service.send_signal(signal.SIGTERM)
        try:
            service.wait(timeout=10)
        except subprocess.TimeoutExpired:
            service.kill()
            service.wait()
        wait_port_free(12001)
    assert service.returncode == 0
