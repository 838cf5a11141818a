"""The Debian package (target `deb`) in minimal Debian 12 and Debian 11 roots (debootstrap, cached;
scripts/build-debian-root.sh): installed, upgraded and removed with dpkg and apt, run by two counter
users at once from the root-owned /opt/vantrel, each writing only into their own data folder, with
the administrators' /etc/vantrel/Vantrel.ini above anything a user can write. Each root is used
through an overlay of its own, so the cached root stays as it was. Also: install.sh run as root
refuses and names the package."""
import os
import platform
import re
import shutil
import signal
import subprocess
import tarfile
import time
from pathlib import Path

import pytest
import websockets

from conftest import ROOT, WS_URL, run, wait_for_port, wait_port_free

BUILD = Path(os.environ.get("VANTREL_BUILD_DIR_LINUX", ROOT / "build/linux"))
PATH = "PATH=/usr/sbin:/usr/bin:/sbin:/bin"


@pytest.fixture(scope="module")
def deb():
    found = sorted(BUILD.glob("vantrel_*_amd64.deb"))
    if not found:
        pytest.skip(f"no Debian package in {BUILD} (target deb)")
    if not (BUILD / "bin" / "old_glibc_probe").exists():
        # A sanitized build's programs need the sanitizers' runtime, which the bare roots lack.
        pytest.skip("the package is tried with the build that ships, not a sanitized one")
    if os.geteuid() != 0 or platform.machine() != "x86_64":
        pytest.skip("the Debian roots need root (chroot, overlay) on x86_64")
    return found[-1]


class System:
    """A Debian root seen through an overlay (the changes go to the test's folder), with its /proc."""

    def __init__(self, lower, tmp_path):
        self.root = tmp_path / "merged"
        for name in ("upper", "work", "merged"):
            (tmp_path / name).mkdir()
        subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                        f"lowerdir={lower},upperdir={tmp_path / 'upper'},workdir={tmp_path / 'work'}", str(self.root)],
                       check=True)
        subprocess.run(["mount", "-t", "proc", "proc", str(self.root / "proc")], check=True)
        self.started = []

    def close(self):
        for proc in self.started:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        for pid in self.pids_of("vantrel-guardian") + self.pids_of("vantrel"):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        subprocess.run(["umount", "-l", str(self.root / "proc")])
        subprocess.run(["umount", "-l", str(self.root)])

    def run(self, command, check=True):
        done = subprocess.run(["chroot", str(self.root), "/usr/bin/env", "-i", PATH, "HOME=/root", "LANG=C",
                               "DEBIAN_FRONTEND=noninteractive", "/bin/sh", "-c", command],
                              capture_output=True, text=True, timeout=300)
        if check:
            assert done.returncode == 0, f"{command}: {done.stdout}{done.stderr}"
        return done

    def add_user(self, name):
        self.run(f"useradd --create-home --shell /bin/sh {name}")
        return self.uid(name)

    def uid(self, name):
        return int(self.run(f"id -u {name}").stdout)

    def start_as(self, user, program):
        """Starts `program` as `user` in their plain environment, as a session's autostart would."""
        ids = f"{self.uid(user)}:{int(self.run(f'id -g {user}').stdout)}"
        proc = subprocess.Popen(["chroot", f"--userspec={ids}", str(self.root), "/usr/bin/env", "-i", PATH,
                                 f"HOME=/home/{user}", f"USER={user}", program],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.started.append(proc)
        return proc

    def pids_of(self, name, uid=None):
        program = str(self.root / "opt" / "vantrel" / name)
        pids = []
        for proc in Path("/proc").glob("[0-9]*"):
            try:
                exe = os.readlink(proc / "exe")
                owner = proc.stat().st_uid
            except OSError:
                continue
            if exe in (program, program + " (deleted)") and uid in (None, owner):
                pids.append(int(proc.name))
        return pids

    def data(self, user):
        return self.root / "home" / user / ".local" / "state" / "vantrel"

    def log(self, user):
        folder = self.data(user) / "log"
        return "".join(p.read_text(errors="replace") for p in sorted(folder.glob("*.txt"))) if folder.exists() else ""


@pytest.fixture(params=["bookworm", "bullseye"])
def system(request, deb, tmp_path):
    made = subprocess.run(["bash", str(ROOT / "scripts" / "build-debian-root.sh"), request.param],
                          capture_output=True, text=True, timeout=1800)
    assert made.returncode == 0, made.stderr
    system = System(made.stdout.strip(), tmp_path)
    shutil.copy(deb, system.root / "tmp" / "vantrel.deb")
    yield system
    system.close()
    wait_port_free(12001)


def newer_package(system, deb, tmp_path):
    """The same package with a higher version, as the next release would be."""
    unpacked = tmp_path / "newer"
    subprocess.run(["dpkg-deb", "-R", str(deb), str(unpacked)], check=True)
    control = unpacked / "DEBIAN" / "control"
    version = re.search(r"^Version: (\S+)$", control.read_text(), re.M).group(1)
    newer = version + "+1"
    control.write_text(control.read_text().replace(f"Version: {version}\n", f"Version: {newer}\n"))
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", str(unpacked), str(system.root / "tmp" / "newer.deb")],
                   check=True, capture_output=True)
    return version, newer


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, f"no {what} within {timeout} s"
        time.sleep(0.1)


STATUS_PROBE = """
import asyncio, sys, websockets
async def main():
    try:
        ws = await websockets.connect(sys.argv[1], origin=sys.argv[2], ping_interval=None, open_timeout=10)
    except websockets.exceptions.InvalidStatusCode as refused:
        return refused.status_code
    await ws.close()
    return 101
print(asyncio.run(main()))
"""


def status_for(uid, origin):
    """The HTTP status a page of `origin` gets (101 when let in), asked by a program of the user
    `uid`, as the teller's own browser would: the service refuses other users' programs."""
    probe = subprocess.run(["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "/usr/bin/python3", "-c",
                            STATUS_PROBE, WS_URL + "/pc", origin], capture_output=True, text=True, timeout=30)
    assert probe.returncode == 0, probe.stderr
    return int(probe.stdout)


def test_the_package_installs_runs_for_two_users_upgrades_and_is_removed(system, deb, tmp_path):
    _, newer = newer_package(system, deb, tmp_path)
    system.run("dpkg -i /tmp/vantrel.deb")
    opt = system.root / "opt" / "vantrel"
    for program in ("vantrel", "vantrel-guardian", "vantrel-browser-policies", "vantrel-devicehost"):
        st = (opt / program).stat()
        assert (st.st_uid, st.st_mode & 0o7777) == (0, 0o755), program
    entry = (system.root / "etc" / "xdg" / "autostart" / "vantrel.desktop").read_text()
    assert re.search(r"^Exec=/opt/vantrel/vantrel-guardian$", entry, re.M)
    assert "/etc/vantrel/Vantrel.ini" in system.run("dpkg-query -W -f='${Conffiles}' vantrel").stdout
    assert system.run("dpkg --verify vantrel").stdout == ""

    # The administrators refuse unknown pages; a teller lets everything in in their own folder.
    settings = system.root / "etc" / "vantrel" / "Vantrel.ini"
    settings.write_text(settings.read_text() + "\n[Origins]\nallow=https://counter.example\nothers=deny\n")
    teller1, teller2 = system.add_user("teller1"), system.add_user("teller2")
    system.data("teller1").mkdir(parents=True)
    (system.data("teller1") / "Vantrel.ini").write_text("[Origins]\nothers=allow\n")
    subprocess.run(["chown", "-R", f"{teller1}:{teller1}", str(system.root / "home" / "teller1")], check=True)

    assert wait_port_free(12001)
    system.start_as("teller1", "/opt/vantrel/vantrel-guardian")
    assert wait_for_port(12001), "teller1's service does not listen"
    wait_until(lambda: system.pids_of("vantrel", teller1), 10, "service of teller1")
    assert status_for(teller1, "https://unknown.example") == 403
    assert status_for(teller1, "https://counter.example") == 101
    log1 = system.log("teller1")
    assert re.search(r"^settings: \S+ /etc/vantrel/Vantrel\.ini: gives \[Origins\]\r?$", log1, re.M)
    assert re.search(r"^settings: \S+ /opt/vantrel/Vantrel\.ini: not there\r?$", log1, re.M)

    # The second user's own service waits for the port, says so in their own log, and takes the
    # port once the first user's has ended.
    system.start_as("teller2", "/opt/vantrel/vantrel-guardian")
    wait_until(lambda: "trying again every 2 s" in system.log("teller2"), 20, "line about the taken port")
    assert system.pids_of("vantrel", teller2) and system.pids_of("vantrel", teller1)
    os.kill(system.pids_of("vantrel-guardian", teller1)[0], signal.SIGTERM)
    wait_until(lambda: "is open now" in system.log("teller2"), 20, "teller2's service taking the port")
    assert not system.pids_of("vantrel", teller1)

    # The upgrade ends the running guardian and service and starts the new guardian in that session.
    old_guardians = system.pids_of("vantrel-guardian", teller2)
    system.run("apt-get install -y --no-install-recommends /tmp/newer.deb")
    assert system.run("dpkg-query -W -f='${Version}' vantrel").stdout == newer
    assert "others=deny" in settings.read_text()  # the administrators' edit kept
    wait_until(lambda: (system.pids_of("vantrel", teller2) and
                        not set(system.pids_of("vantrel-guardian", teller2)) & set(old_guardians)), 20,
               "new guardian and service of teller2")
    assert wait_for_port(12001)
    assert status_for(teller2, "https://unknown.example") == 403

    # Nothing was written into the installation; each user's files are in their own folder.
    assert sorted(p.name for p in opt.iterdir()) == sorted(
        ["vantrel", "vantrel-guardian", "vantrel-browser-policies", "vantrel-devicehost", "virtual-devices"] +
        (["vantrel-desktop"] if (opt / "vantrel-desktop").exists() else []))
    for user, uid in (("teller1", teller1), ("teller2", teller2)):
        logs = list((system.data(user) / "log").glob("*.txt"))
        assert logs and all(p.stat().st_uid == uid for p in logs), user
        assert not (system.root / "home" / user / ".config" / "autostart").exists()  # the machine's entry starts it

    # Removal ends every user's service and keeps the administrators' settings until the purge.
    system.run("apt-get remove -y vantrel")
    wait_until(lambda: not system.pids_of("vantrel") and not system.pids_of("vantrel-guardian"), 20, "services' end")
    assert not opt.exists() and not (system.root / "etc" / "xdg" / "autostart" / "vantrel.desktop").exists()
    assert "others=deny" in settings.read_text()
    system.run("dpkg --purge vantrel")
    assert not (system.root / "etc" / "vantrel").exists()
    assert system.log("teller1")  # each user's data is theirs and stays
    assert wait_port_free(12001)


def test_install_sh_run_as_root_refuses_and_names_the_package(deb, tmp_path):
    (package,) = BUILD.glob("vantrel-*-linux-x86_64.tar.gz")
    with tarfile.open(package) as tar:
        tar.extractall(tmp_path)
    (top,) = tmp_path.iterdir()
    env = {k: v for k, v in os.environ.items() if k != "VANTREL_INSTALL_AS_ROOT"}
    env["HOME"] = str(tmp_path / "home")
    done = subprocess.run([str(top / "install.sh")], env=env, capture_output=True, text=True, timeout=60)
    assert done.returncode == 1
    assert "run as root" in done.stdout and deb.name in done.stdout
    assert not (tmp_path / "home").exists()
