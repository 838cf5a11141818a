"""What each build hands out, used as an administrator would: install, upgrade over the running
service, uninstall.

- Windows: the build's setup program under Wine in a prefix of the test's own, silently (/S), then a
  setup of a newer version (built from the same script with the virtual device libraries), then the
  uninstaller.
- Linux: the build's package in a scratch HOME, then the same package as a newer version, then its
  uninstall.sh.

An upgrade must end the running service through its "Exit" path, which the service's log shows as
an "exit" line between two "start" lines; the log folder outlives the upgrade and the uninstall.
"""
import getpass
import os
import re
import shutil
import signal
import subprocess
import tarfile
import tempfile
import time
from pathlib import Path

import pytest

from conftest import ROOT, wait_for_port, wait_port_free

START = re.compile(r"^start: \d\d:\d\d:\d\d:\d\d\d Vantrel (\S+) \((\w+) (\w+)\)\r$", re.M)
EXIT = re.compile(r"^exit: \d\d:\d\d:\d\d:\d\d\d Vantrel \S+ \(\w+ \w+\)\r$", re.M)
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantrel"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


def read_log(folder):
    log = Path(folder) / "log"
    if not log.is_dir():
        return ""
    return "".join(p.read_bytes().decode("utf-8", "replace") for p in sorted(log.iterdir()))


def runs_of_the_service(folder):
    """The log's start and exit lines in order: "start" and "exit" words."""
    text = read_log(folder)
    marks = sorted([(m.start(), "start") for m in START.finditer(text)] +
                   [(m.start(), "exit") for m in EXIT.finditer(text)])
    return [word for _, word in marks]


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, f"{what} within {timeout} s"
        time.sleep(0.2)


def newer(version):
    major, rest = version.split(".", 1)
    return f"{int(major) + 1}.{rest}"


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"^project\(Vantrel VERSION (\d+\.\d+\.\d+)\b", text, re.M).group(1)


def test_the_projects_version_names_what_the_build_hands_out(build):
    version = project_version()
    if build.is_windows:
        setup, (named, _) = setup_of(build)
        assert named == version
        exe = (build.dir / "bin" / build.exe_name).read_bytes()
        for key in ("FileVersion", "ProductVersion"):
            # In the version resource each text follows its UTF-16 name, padded to four bytes.
            assert re.search(re.escape(key.encode("utf-16-le")) + rb"(\0\0)+" + re.escape(version.encode("utf-16-le")),
                             exe), key
    else:
        assert (build.dir / f"vantrel-{version}-linux-x86_64.tar.gz").is_file()


# --- Windows ------------------------------------------------------------------------------------

class WinePrefix:
    """A Wine prefix of the test's own, so that the setup meets a user who never had the service."""

    def __init__(self, build, path):
        self.build = build
        self.path = Path(path)
        self.env = build.wine_env()
        self.env["WINEPREFIX"] = str(self.path)
        self.env["WINEDEBUG"] = "-all"
        self.env["WINEDLLOVERRIDES"] = "mscoree,mshtml,winemenubuilder.exe="
        subprocess.run([build.wine, "wineboot", "-i"], env=self.env, capture_output=True, timeout=180)
        user = self.path / "drive_c" / "users" / getpass.getuser()
        self.install_dir = user / "AppData" / "Local" / "Programs" / "Vantrel"
        self.start_menu_entry = (user / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" /
                                 "Programs" / "ZEKT Multi-function Service.lnk")

    def run(self, program, *args, timeout=120):
        # The setup starts the service, which must not hold this call's output open.
        return subprocess.run([self.build.wine, str(program), *args], env=self.env, timeout=timeout,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode

    def output(self, program, *args):
        """Exit code and output of a program. The output goes through a file: Wine's own processes,
        which the call may start, would hold a pipe open."""
        with tempfile.TemporaryFile() as out:
            code = subprocess.run([self.build.wine, str(program), *args], env=self.env, timeout=60,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL).returncode
            out.seek(0)
            return code, out.read().decode("utf-8", "replace")

    def reg(self, key, value=None):
        """The values of a key as {name: data}, None when the key (or the value asked for) is missing."""
        code, text = self.output("reg", "query", key, *(["/v", value] if value else []))
        if code != 0:
            return None
        values = dict(re.findall(r"^\s+(\S+)\s+REG_\w+\s+(.*?)\s*$", text, re.M))
        return values if not value or value in values else None

    def close(self):
        # Whatever still runs in this prefix is this test's.
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)


def setup_of(build):
    found = sorted(build.dir.glob("Vantrel-*-setup-x*.exe"))
    assert found, f"no setup program in {build.dir} (target setup)"
    return found[-1], re.match(r"Vantrel-(.+)-setup-(x86|x64)\.exe$", found[-1].name).groups()


def build_newer_setup(build, version, tmp_path):
    """The same setup script as the build's, with a newer version and the virtual device libraries."""
    devices = tmp_path / "device-libraries"
    devices.mkdir()
    for name in build.libs.values():
        shutil.copy2(build.dir / "virtual" / name, devices / name)
    out = tmp_path / f"Vantrel-{version}-setup.exe"
    subprocess.run(["makensis", "-V2", "-INPUTCHARSET", "UTF8", f"-DVERSION={version}",
                    f"-DDEVICE_LIBRARIES={devices}", f"-DOUTFILE={out}",
                    str(build.dir / "installer" / "setup.nsi")], check=True, timeout=300)
    return out


@pytest.fixture
def wine_prefix(build, tmp_path):
    if not build.is_windows:
        pytest.skip("the setup program is the Windows builds'")
    prefix = WinePrefix(build, tmp_path / "wine")
    yield prefix
    prefix.close()
    wait_port_free(12001)


def test_windows_setup_installs_upgrades_the_running_service_and_uninstalls(build, wine_prefix, tmp_path):
    setup, (version, arch) = setup_of(build)
    later = newer(version)
    newer_setup = build_newer_setup(build, later, tmp_path)
    wine = wine_prefix
    home = wine.install_dir
    exe_path = "C:\\users\\" + getpass.getuser() + "\\AppData\\Local\\Programs\\Vantrel\\Vantrel.exe"

    # Install.
    assert wine.run(setup, "/S") == 0
    assert (home / "Vantrel.exe").is_file() and (home / "uninstall.exe").is_file()
    assert (home / "VantrelBrowserPolicies.exe").is_file()
    assert not list(home.glob("*.dll")), "this setup holds no device libraries"
    assert wine.start_menu_entry.is_file()
    key = wine.reg(UNINSTALL_KEY)
    assert key and key["DisplayName"] == "ZEKT Multi-function Service" and key["DisplayVersion"] == version
    assert key["Publisher"] == "ZEKT" and key["DisplayIcon"].lower() == exe_path.lower() + ",0"
    assert int(key["EstimatedSize"], 0) > 0
    assert key["UninstallString"].lower() == f'"{exe_path[:-len("Vantrel.exe")]}uninstall.exe"'.lower()
    assert wine.reg(RUN_KEY, "Vantrel.exe")["Vantrel.exe"].lower() == exe_path.lower()
    assert wait_for_port(12001, timeout=30), "the installed service does not listen"
    wait_until(lambda: runs_of_the_service(home) == ["start"], 10, "the start line")
    assert START.search(read_log(home)).groups() == (version, "windows", arch)

    # Upgrade over the running service.
    assert wine.run(newer_setup, "/S") == 0
    wait_until(lambda: runs_of_the_service(home) == ["start", "exit", "start"], 20,
               "the old service's exit and the new one's start")
    assert wait_for_port(12001, timeout=30), "the upgraded service does not listen"
    assert wine.reg(UNINSTALL_KEY)["DisplayVersion"] == later
    assert sorted(p.name for p in home.glob("*.dll")) == sorted(build.libs.values())

    # Uninstall: the uninstaller runs on from a copy of itself, so its end is waited for.
    assert wine.run(home / "uninstall.exe", "/S") == 0
    wait_until(lambda: wine.reg(UNINSTALL_KEY) is None and not (home / "uninstall.exe").exists(), 60,
               "the uninstall")
    assert wait_port_free(12001)
    assert runs_of_the_service(home) == ["start", "exit", "start", "exit"]
    assert sorted(p.name for p in home.iterdir()) == ["log"]
    assert not wine.start_menu_entry.exists()
    assert wine.reg(RUN_KEY, "Vantrel.exe") is None

    # "also remove logs and settings", silently: the folder goes.
    assert wine.run(setup, "/S") == 0
    assert wait_for_port(12001, timeout=30)
    (home / "pad.ini").write_text("a device library's settings")
    assert wine.run(home / "uninstall.exe", "/S", "/PURGE") == 0
    wait_until(lambda: not home.exists(), 60, "the folder's removal")
    assert wine.reg(UNINSTALL_KEY) is None


# --- Linux --------------------------------------------------------------------------------------

class LinuxUser:
    """A scratch HOME with a session folder of its own."""

    def __init__(self, tmp_path):
        self.home = tmp_path / "home"
        self.home.mkdir()
        run = tmp_path / "run"
        run.mkdir(mode=0o700)
        self.env = dict(os.environ, HOME=str(self.home), XDG_RUNTIME_DIR=str(run))
        self.env.pop("XDG_CONFIG_HOME", None)
        self.folder = self.home / ".local" / "opt" / "vantrel"
        self.autostart = self.home / ".config" / "autostart" / "Vantrel.desktop"

    def run(self, *command):
        return subprocess.run([str(c) for c in command], env=self.env, capture_output=True, text=True,
                              timeout=60)

    def service_pids(self):
        pids = []
        for proc in Path("/proc").glob("[0-9]*"):
            try:
                exe = os.readlink(proc / "exe")
            except OSError:
                continue
            if exe.startswith(str(self.folder / "vantrel")):
                pids.append(int(proc.name))
        return pids


@pytest.fixture
def linux_user(build, tmp_path):
    if build.is_windows:
        pytest.skip("the tarball is the Linux build's")
    user = LinuxUser(tmp_path)
    yield user
    for pid in user.service_pids():  # left by a failed step
        os.kill(pid, signal.SIGKILL)
    wait_port_free(12001)


def unpack(package, into):
    with tarfile.open(package) as tar:
        tar.extractall(into)
    (top,) = Path(into).iterdir()
    return top


def test_linux_package_installs_upgrades_the_running_service_and_uninstalls(build, linux_user, tmp_path):
    found = sorted(build.dir.glob("vantrel-*-linux-x86_64.tar.gz"))
    assert found, f"no package in {build.dir} (target linux_package)"
    version = re.match(r"vantrel-(.+)-linux-x86_64\.tar\.gz$", found[-1].name).group(1)
    package = unpack(found[-1], tmp_path / "package")
    assert sorted(p.name for p in (package / "virtual-devices").iterdir()) == sorted(
        list(build.libs.values()) + ["sample.avi"])
    # The newer version: the same package with install.sh's version raised.
    later = newer(version)
    newer_package = shutil.copytree(package, tmp_path / "newer" / package.name, symlinks=True)
    script = newer_package / "install.sh"
    script.write_text(script.read_text().replace(f"version={version}\n", f"version={later}\n"))
    user = linux_user
    folder = user.folder

    # Install.
    done = user.run(package / "install.sh")
    assert done.returncode == 0, done.stdout + done.stderr
    assert (folder / "vantrel").is_file() and os.access(folder / "vantrel", os.X_OK)
    assert os.access(folder / "vantrel-browser-policies", os.X_OK)
    assert (folder / "uninstall.sh").is_file() and (folder / "version").read_text() == version + "\n"
    # The virtual devices have a folder of their own: the service does not load them.
    assert (folder / "virtual-devices" / build.libs["pad"]).is_file()
    assert not list(folder.glob("*.so"))
    assert f'Exec="{folder / "vantrel"}"' in user.autostart.read_text()
    assert wait_for_port(12001), "the installed service does not listen"
    wait_until(lambda: runs_of_the_service(folder) == ["start"], 10, "the start line")
    assert START.search(read_log(folder)).groups() == (version, "linux", "x86_64")
    (first_pid,) = user.service_pids()

    # A device library put beside the service by the administrator outlives upgrade and uninstall.
    shutil.copy2(folder / "virtual-devices" / build.libs["cardreader"], folder / build.libs["cardreader"])

    # Upgrade over the running service.
    done = user.run(newer_package / "install.sh")
    assert done.returncode == 0, done.stdout + done.stderr
    assert runs_of_the_service(folder)[:2] == ["start", "exit"]
    wait_until(lambda: runs_of_the_service(folder) == ["start", "exit", "start"], 10, "the new start line")
    assert wait_for_port(12001), "the upgraded service does not listen"
    assert first_pid not in user.service_pids() and len(user.service_pids()) == 1
    assert (folder / "version").read_text() == later + "\n"
    assert (folder / build.libs["cardreader"]).is_file()

    # Uninstall.
    done = user.run(folder / "uninstall.sh")
    assert done.returncode == 0, done.stdout + done.stderr
    assert not user.service_pids() and wait_port_free(12001)
    assert runs_of_the_service(folder) == ["start", "exit", "start", "exit"]
    assert sorted(p.name for p in folder.iterdir()) == sorted(["log", build.libs["cardreader"]])
    assert not user.autostart.exists()

    # --purge: the folder goes with its logs and other files.
    assert user.run(package / "install.sh").returncode == 0
    done = user.run(folder / "uninstall.sh", "--purge")
    assert done.returncode == 0, done.stdout + done.stderr
    assert not folder.exists() and not user.service_pids()


def test_linux_install_reports_a_service_that_does_not_end_and_changes_nothing(build, linux_user, tmp_path):
    found = sorted(build.dir.glob("vantrel-*-linux-x86_64.tar.gz"))
    package = unpack(found[-1], tmp_path / "package")
    user = linux_user
    assert user.run(package / "install.sh").returncode == 0
    assert wait_for_port(12001)
    (pid,) = user.service_pids()
    os.kill(pid, signal.SIGSTOP)  # a hung service: SIGTERM waits
    try:
        before = (user.folder / "vantrel").stat()
        done = user.run(package / "install.sh")
        assert done.returncode == 2
        assert "did not end" in done.stdout
        assert user.service_pids() == [pid], "the hung service was left alone"
        assert (user.folder / "vantrel").stat().st_ino == before.st_ino
    finally:
        os.kill(pid, signal.SIGCONT)  # the waiting SIGTERM now ends it
    wait_until(lambda: not user.service_pids(), 10, "the service's end")


def test_windows_setup_reports_a_service_that_does_not_end_and_changes_nothing(build, wine_prefix):
    setup, _ = setup_of(build)
    wine = wine_prefix
    # A window of MainWindow's class that outlives the "Exit" request, as a hung service would.
    hung = subprocess.Popen([build.wine, str(build.dir / "tools" / "wintool.exe"), "hung-service", "120"],
                            env=wine.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: wine.output(build.dir / "tools" / "wintool.exe", "window",
                                       "ZEKT Multi-function Service")[0] == 0, 60, "the hung window")
        assert wine.run(setup, "/S") == 2
        assert hung.poll() is None, "the hung service was left alone"
        assert not (wine.install_dir / "Vantrel.exe").exists()
        assert wine.reg(UNINSTALL_KEY) is None
    finally:
        hung.kill()
        hung.wait()
