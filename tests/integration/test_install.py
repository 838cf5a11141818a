"""What each build hands out, used as an administrator would: install, upgrade over the running
service, uninstall.

- Windows: the build's setup program under Wine in a prefix of the test's own, silently (/S), then a
  setup of a newer version (built from the same script with the virtual device libraries), then the
  uninstaller. The build's MSI the same way through msiexec /qn.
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
import socket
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
MACHINE_RUN_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Run"
PRODUCTS_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
EVENT_SOURCE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Vantrel"
PRODUCT_NAME = "ZEKT Multi-function Service"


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
        build.turn_off_crash_debugger(self.env)
        user = self.path / "drive_c" / "users" / getpass.getuser()
        self.install_dir = user / "AppData" / "Local" / "Programs" / "Vantrel"
        self.install_dir_windows = "C:\\users\\" + getpass.getuser() + "\\AppData\\Local\\Programs\\Vantrel"
        self.start_menu_entry = (user / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" /
                                 "Programs" / "ZEKT Multi-function Service.lnk")
        # %TEMP%: where this Wine puts it.
        self.temp = next((p for p in (user / "Temp", user / "AppData" / "Local" / "Temp") if p.is_dir()),
                         user / "Temp")
        self.drive_c = self.path / "drive_c"

    def setup_log(self):
        return (self.temp / "Vantrel-setup.log").read_text("utf-8", "replace")

    def msi_log(self):
        """The lines of the MSI's actions, of every msiexec run in this prefix."""
        path = self.temp / "Vantrel-msi.log"
        return path.read_text("utf-8", "replace") if path.exists() else ""

    def msiexec_log(self):
        """The /l*v log of the last msiexec run (UTF-16 or 8-bit, as Wine writes it)."""
        data = (self.drive_c / "msiexec.log").read_bytes()
        utf16 = data.startswith(b"\xff\xfe") or data[1:2] == b"\0"
        return data.decode("utf-16-le" if utf16 else "utf-8", "replace")

    def msiexec(self, action, package, *properties):
        """msiexec's exit code for /i or /x of a package, silently (/qn) with a full log."""
        return self.run("msiexec", action, windows_path(package), "/qn", "/l*v", "C:\\msiexec.log", *properties,
                        timeout=180)

    def start(self, program, *args):
        return subprocess.Popen([self.build.wine, str(program), *args], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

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

    def guardian_runs(self):
        """Whether the guardian's hidden window is there."""
        return self.output(self.build.dir / "tools" / "wintool.exe", "window", "Vantrel Guardian")[0] == 0

    def reg(self, key, value=None):
        """The values of a key as {name: data}, None when the key (or the value asked for) is missing."""
        code, text = self.output("reg", "query", key, *(["/v", value] if value else []))
        if code != 0:
            return None
        values = dict(re.findall(r"^\s+(\S+)\s+REG_\w+\s+(.*?)\s*$", text, re.M))
        return values if not value or value in values else None

    def products(self):
        """The MSIs' entries in Apps & features: {key: its values}."""
        _, text = self.output("reg", "query", PRODUCTS_KEY, "/s")
        entries, values = {}, None
        for line in text.splitlines():
            if line.startswith("HKEY_"):
                values = entries.setdefault(line.strip(), {})
            elif values is not None and (match := re.match(r"^\s+(\S+)\s+REG_\w+\s*(.*?)\s*$", line)):
                values[match[1]] = match[2]
        return {key: values for key, values in entries.items() if values.get("DisplayName") == PRODUCT_NAME}

    def close(self):
        # Whatever still runs in this prefix is this test's.
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)


def windows_path(path):
    """A Linux path as Wine's programs see it, through the drive Z:."""
    return "Z:" + str(path).replace("/", "\\")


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


def assert_first_run_under_its_guardian(wine, home, guardian_path, version, arch):
    """A fresh installation's service: the session's autostart names its guardian, under which the
    service of this version runs its first run and listens."""
    assert wine.reg(RUN_KEY, "Vantrel.exe")["Vantrel.exe"].lower() == guardian_path.lower()
    assert wait_for_port(12001, timeout=30), "the installed service does not listen"
    wait_until(lambda: runs_of_the_service(home) == ["start"], 10, "the start line")
    assert START.search(read_log(home)).groups() == (version, "windows", arch)
    assert wine.guardian_runs(), "the service was not started under its guardian"


def test_windows_setup_installs_upgrades_the_running_service_and_uninstalls(build, wine_prefix, tmp_path):
    setup, (version, arch) = setup_of(build)
    later = newer(version)
    newer_setup = build_newer_setup(build, later, tmp_path)
    wine = wine_prefix
    home = wine.install_dir
    exe_path = "C:\\users\\" + getpass.getuser() + "\\AppData\\Local\\Programs\\Vantrel\\Vantrel.exe"

    # Install, with the site's settings.
    site = wine.drive_c / "site.ini"
    site.write_text("[origins]\r\nallow=https://bank.example\r\n")
    assert wine.run(setup, "/S", "/INI=C:\\site.ini") == 0, wine.setup_log()
    assert "The service runs and answers on port 12001" in wine.setup_log()
    assert "This setup holds no device libraries" in wine.setup_log()
    assert (home / "Vantrel.ini").read_text() == site.read_text()
    assert (home / "Vantrel.exe").is_file() and (home / "uninstall.exe").is_file()
    assert (home / "VantrelBrowserPolicies.exe").is_file()
    assert not list(home.glob("*.dll")), "this setup holds no device libraries"
    assert wine.start_menu_entry.is_file()
    key = wine.reg(UNINSTALL_KEY)
    assert key and key["DisplayName"] == "ZEKT Multi-function Service" and key["DisplayVersion"] == version
    assert key["Publisher"] == "ZEKT" and key["DisplayIcon"].lower() == exe_path.lower() + ",0"
    assert int(key["EstimatedSize"], 0) > 0
    assert key["UninstallString"].lower() == f'"{exe_path[:-len("Vantrel.exe")]}uninstall.exe"'.lower()
    guardian_path = exe_path[:-len("Vantrel.exe")] + "VantrelGuardian.exe"
    assert (home / "VantrelGuardian.exe").is_file()
    assert_first_run_under_its_guardian(wine, home, guardian_path, version, arch)

    # Upgrade over the running service; the site's settings, as changed at the counter, are kept.
    (home / "Vantrel.ini").write_text("[origins]\r\nallow=https://counter.example\r\n")
    assert wine.run(newer_setup, "/S", "/INI=C:\\site.ini") == 0, wine.setup_log()
    assert "counter.example" in (home / "Vantrel.ini").read_text()
    wait_until(lambda: runs_of_the_service(home) == ["start", "exit", "start"], 20,
               "the old service's exit and the new one's start")
    assert wait_for_port(12001, timeout=30), "the upgraded service does not listen"
    assert wine.guardian_runs()
    assert "guardian: " not in read_log(home), "the upgrade's end of the service was taken for a crash"
    assert wine.reg(UNINSTALL_KEY)["DisplayVersion"] == later
    assert sorted(p.name for p in home.glob("*.dll")) == sorted(build.libs.values())

    # The browser policies the tool writes beside itself go with the uninstall.
    assert wine.run(home / "VantrelBrowserPolicies.exe") == 0
    assert (home / "browser-policies" / "windows" / "vantrel-browser-policies.reg").is_file()

    # Uninstall: the uninstaller runs on from a copy of itself, so its end is waited for.
    assert wine.run(home / "uninstall.exe", "/S") == 0
    wait_until(lambda: wine.reg(UNINSTALL_KEY) is None and not (home / "uninstall.exe").exists(), 60,
               "the uninstall")
    assert wait_port_free(12001)
    assert runs_of_the_service(home) == ["start", "exit", "start", "exit"]
    assert not wine.guardian_runs() and "guardian: " not in read_log(home)
    assert sorted(p.name for p in home.iterdir()) == ["Vantrel.ini", "log"]
    assert not wine.start_menu_entry.exists()
    assert wine.reg(RUN_KEY, "Vantrel.exe") is None

    # "also remove logs and settings", silently: the service's files go, a device maker's stay.
    assert wine.run(setup, "/S") == 0, wine.setup_log()
    (home / "pad.ini").write_text("a device library's settings")
    assert wine.run(home / "uninstall.exe", "/S", "/PURGE") == 0
    wait_until(lambda: wine.reg(UNINSTALL_KEY) is None and not (home / "log").exists(), 60, "the purge")
    assert sorted(p.name for p in home.iterdir()) == ["pad.ini"]
    assert (wine.temp / "Vantrel-uninstall.log").is_file()

    # With nothing else left, the folder goes as well.
    (home / "pad.ini").unlink()
    assert wine.run(setup, "/S") == 0, wine.setup_log()
    assert wine.run(home / "uninstall.exe", "/S", "/PURGE") == 0
    wait_until(lambda: not home.exists(), 60, "the folder's removal")


# --- Linux --------------------------------------------------------------------------------------

class LinuxUser:
    """A scratch HOME with a session folder of its own."""

    def __init__(self, tmp_path):
        self.home = tmp_path / "home"
        self.home.mkdir()
        run = tmp_path / "run"
        run.mkdir(mode=0o700)
        self.env = dict(os.environ, HOME=str(self.home), XDG_RUNTIME_DIR=str(run))
        if os.geteuid() == 0:  # the test machine's only user: install.sh refuses root otherwise
            self.env["VANTREL_INSTALL_AS_ROOT"] = "1"
        for name in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"):
            self.env.pop(name, None)
        self.folder = self.home / ".local" / "opt" / "vantrel"
        self.autostart = self.home / ".config" / "autostart" / "Vantrel.desktop"

    def run(self, *command, env=None):
        return subprocess.run([str(c) for c in command], env=dict(self.env, **(env or {})), capture_output=True,
                              text=True, timeout=90)

    def start(self, *command):
        return subprocess.Popen([str(c) for c in command], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)

    def program_pids(self, name, folder=None):
        pids = []
        program = str((folder or self.folder) / name)
        for proc in Path("/proc").glob("[0-9]*"):
            try:
                exe = os.readlink(proc / "exe")
            except OSError:
                continue
            if exe in (program, program + " (deleted)"):
                pids.append(int(proc.name))
        return pids

    def service_pids(self, folder=None):
        return self.program_pids("vantrel", folder)

    def guardian_pids(self, folder=None):
        return self.program_pids("vantrel-guardian", folder)

    def autostart_target(self):
        """The program the autostart entry starts, read as a desktop environment reads it."""
        (value,) = re.findall(r"^Exec=(.*)$", self.autostart.read_text(), re.M)
        return desktop_exec_path(value)


def desktop_exec_path(value):
    """The desktop entry specification's reading of an Exec value that is one quoted argument: the
    string escapes first, then the quoting's, with "%%" standing for "%"."""
    text = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(m.group(1), m.group(1)), value)
    assert text.startswith('"') and text.endswith('"'), value
    inner, path, i = text[1:-1], "", 0
    while i < len(inner):
        c = inner[i]
        if c == "\\":
            assert inner[i + 1] in '"`$\\', value
            c, i = inner[i + 1], i + 1
        elif c == "%":
            assert inner[i + 1] == "%", value
            i += 1
        else:
            assert c not in '"`$', value
        path += c
        i += 1
    return path


@pytest.fixture
def linux_user(build, tmp_path):
    if build.is_windows:
        pytest.skip("the tarball is the Linux build's")
    user = LinuxUser(tmp_path)
    yield user
    for proc in Path("/proc").glob("[0-9]*"):  # services left by a failed step
        try:
            if os.readlink(proc / "exe").startswith(str(tmp_path)):
                os.kill(int(proc.name), signal.SIGKILL)
        except OSError:
            pass
    wait_port_free(12001)


def unpack(package, into):
    with tarfile.open(package) as tar:
        tar.extractall(into)
    (top,) = Path(into).iterdir()
    return top


@pytest.fixture
def package(build, tmp_path):
    found = sorted(build.dir.glob("vantrel-*-linux-x86_64.tar.gz"))
    assert found, f"no package in {build.dir} (target linux_package)"
    return unpack(found[-1], tmp_path / "package")


def installed_version(package):
    return re.search(r"^version=(\S+)$", (package / "install.sh").read_text(), re.M).group(1)


def test_linux_package_installs_upgrades_the_running_service_and_uninstalls(build, linux_user, package, tmp_path):
    version = installed_version(package)
    assert sorted(p.name for p in (package / "virtual-devices").iterdir()) == sorted(
        list(build.libs.values()) + ["sample.avi"])
    # The newer version: the same package with install.sh's version raised.
    later = newer(version)
    newer_package = shutil.copytree(package, tmp_path / "newer" / package.name, symlinks=True)
    script = newer_package / "install.sh"
    script.write_text(script.read_text().replace(f"version={version}\n", f"version={later}\n"))
    user = linux_user
    folder = user.folder

    # Install, through sh as the package README's reader may type it.
    done = user.run("sh", package / "install.sh")
    assert done.returncode == 0, done.stdout + done.stderr
    assert "answers on ws://127.0.0.1:12001" in done.stdout
    assert (folder / "vantrel").is_file() and os.access(folder / "vantrel", os.X_OK)
    assert os.access(folder / "vantrel-browser-policies", os.X_OK)
    assert os.access(folder / "vantrel-desktop", os.X_OK) == (package / "vantrel-desktop").exists()
    assert (folder / "uninstall.sh").is_file() and (folder / "version").read_text() == version + "\n"
    # The virtual devices have a folder of their own: the service does not load them.
    assert (folder / "virtual-devices" / build.libs["pad"]).is_file()
    assert not list(folder.glob("*.so"))
    assert os.access(folder / "vantrel-guardian", os.X_OK)
    assert user.autostart_target() == str(folder / "vantrel-guardian")
    assert wait_for_port(12001), "the installed service does not listen"
    wait_until(lambda: runs_of_the_service(folder) == ["start"], 10, "the start line")
    assert START.search(read_log(folder)).groups() == (version, "linux", "x86_64")
    (first_pid,) = user.service_pids()
    (guardian,) = user.guardian_pids()

    # The service runs under its guardian, which starts it again after a kill and names the cause.
    os.kill(first_pid, signal.SIGKILL)
    wait_until(lambda: len(user.service_pids()) == 1 and first_pid not in user.service_pids(), 10,
               "the guardian's start of the killed service")
    assert re.search(r"^guardian: [0-9:]+ the service ended by signal 9 \(SIGKILL\)", read_log(folder), re.M)
    wait_until(lambda: runs_of_the_service(folder) == ["start", "start"], 10, "the start line of the second run")
    assert wait_for_port(12001), "the service started again does not listen"
    (first_pid,) = user.service_pids()

    # The unpacked package's own service, started while the installed one is not running, leaves
    # the installed copy's autostart entry alone. SIGTERM ends the service for good, and its
    # guardian with it.
    os.kill(first_pid, signal.SIGTERM)
    wait_until(lambda: not user.service_pids() and not user.guardian_pids(), 10, "the installed service's end")
    loose = user.start(package / "vantrel")
    try:
        wait_until(lambda: runs_of_the_service(package) == ["start"], 10, "the package copy's start line")
        assert user.autostart_target() == str(folder / "vantrel-guardian")
    finally:
        loose.terminate()
        loose.wait(10)
    assert wait_port_free(12001)
    done = user.run(package / "install.sh")
    assert done.returncode == 0, done.stdout + done.stderr
    (first_pid,) = user.service_pids()

    # A device library and a device maker's settings put beside the service by the administrator
    # outlive upgrade and uninstall, the purging one too.
    shutil.copy2(folder / "virtual-devices" / build.libs["cardreader"], folder / build.libs["cardreader"])
    (folder / "pad.ini").write_text("a device library's settings")

    # Upgrade over the running service.
    done = user.run(newer_package / "install.sh")
    assert done.returncode == 0, done.stdout + done.stderr
    # (The first run was killed: it has no exit line.)
    assert runs_of_the_service(folder)[:5] == ["start", "start", "exit", "start", "exit"]
    wait_until(lambda: len(runs_of_the_service(folder)) == 6, 10, "the new start line")
    assert wait_for_port(12001), "the upgraded service does not listen"
    assert first_pid not in user.service_pids() and len(user.service_pids()) == 1
    assert len(user.guardian_pids()) == 1
    assert (folder / "version").read_text() == later + "\n"
    assert (folder / build.libs["cardreader"]).is_file()

    # The browser policies the tool writes beside itself; the administrator keeps a note among them.
    (folder / "Vantrel.ini").write_text("[Origins]\nallow=https://bank.example\n")
    made = user.run(folder / "vantrel-browser-policies")
    assert made.returncode == 0, made.stdout + made.stderr
    assert (folder / "browser-policies" / "etc" / "chromium" / "policies" / "managed" / "vantrel.json").is_file()
    (folder / "browser-policies" / "etc" / "notes.txt").write_text("the administrator's")

    # Uninstall: what the tool wrote goes, the administrator's note stays.
    (folder / "sign.png").write_bytes(b"an image the pad left")
    done = user.run(folder / "uninstall.sh")
    assert done.returncode == 0, done.stdout + done.stderr
    assert not user.service_pids() and not user.guardian_pids() and wait_port_free(12001)
    assert not re.search(r"^guardian: .* SIGTERM", read_log(folder), re.M)
    assert runs_of_the_service(folder)[-2:] == ["start", "exit"]
    assert sorted(p.name for p in folder.iterdir()) == sorted(
        ["log", build.libs["cardreader"], "pad.ini", "Vantrel.ini", "browser-policies"])
    assert [str(p.relative_to(folder)) for p in (folder / "browser-policies").rglob("*")] == [
        "browser-policies/etc", "browser-policies/etc/notes.txt"]
    shutil.rmtree(folder / "browser-policies")
    (folder / "Vantrel.ini").unlink()
    assert not user.autostart.exists()

    # --purge: the service's logs and settings go, the administrator's files stay.
    assert user.run(package / "install.sh").returncode == 0
    (folder / "Vantrel.ini").write_text("[origins]\n")
    done = user.run(folder / "uninstall.sh", "--purge")
    assert done.returncode == 0, done.stdout + done.stderr
    assert not user.service_pids()
    assert sorted(p.name for p in folder.iterdir()) == sorted([build.libs["cardreader"], "pad.ini"])
    # The device library and its settings that the purge left are the administrator's, put there as
    # the README says: they never block the next installation.
    done = user.run(package / "install.sh")
    assert done.returncode == 0, done.stdout + done.stderr
    assert user.run(folder / "uninstall.sh", "--purge").returncode == 0

    # With nothing of the administrator's left, the folder goes as well.
    for p in folder.iterdir():
        p.unlink()
    assert user.run(package / "install.sh").returncode == 0
    assert user.run(folder / "uninstall.sh", "--purge").returncode == 0
    assert not folder.exists()


def test_linux_install_ends_a_hung_service_by_force(build, linux_user, package):
    user = linux_user
    assert user.run(package / "install.sh").returncode == 0
    (pid,) = user.service_pids()
    os.kill(pid, signal.SIGSTOP)  # a hung service: SIGTERM waits
    try:
        done = user.run(package / "install.sh")
        assert done.returncode == 0, done.stdout + done.stderr
        assert "ending it by force" in done.stdout
        assert pid not in user.service_pids() and len(user.service_pids()) == 1
        assert "answers on ws://127.0.0.1:12001" in done.stdout
    finally:
        if pid in user.service_pids():
            os.kill(pid, signal.SIGKILL)


def test_linux_install_never_takes_over_other_files_or_a_second_folder(build, linux_user, package):
    user = linux_user
    documents = user.home / "Documents"
    documents.mkdir()
    (documents / "customers.xlsx").write_text("customers")
    done = user.run(package / "install.sh", documents)
    assert done.returncode == 3
    assert "holds other files and no installation" in done.stdout
    assert sorted(p.name for p in documents.iterdir()) == ["customers.xlsx"]
    assert not user.autostart.exists() and not user.service_pids(documents)

    assert user.run(package / "install.sh").returncode == 0
    done = user.run(package / "install.sh", user.home / "second")
    assert done.returncode == 3
    assert f"already installed in {user.folder}" in done.stdout
    assert not (user.home / "second").exists()
    assert user.autostart_target() == str(user.folder / "vantrel-guardian")

    # An uninstaller pointed at a folder without an installation removes nothing there.
    done = user.run(user.folder / "uninstall.sh", "--purge", documents)
    assert done.returncode == 1
    assert sorted(p.name for p in documents.iterdir()) == ["customers.xlsx"]


def test_linux_install_says_who_holds_the_port(build, linux_user, package):
    user = linux_user
    with socket.socket() as holder:
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind(("0.0.0.0", 12001))
        holder.listen()
        done = user.run(package / "install.sh")
        assert done.returncode == 4, done.stdout + done.stderr
        assert f"port 12001 is held by pid {os.getpid()}" in done.stdout
        for pid in user.service_pids():
            os.kill(pid, signal.SIGTERM)


def test_two_linux_installs_at_once_end_with_one_answering_service(build, linux_user, package):
    user = linux_user
    first, second = user.start(package / "install.sh"), user.start(package / "install.sh")
    outputs = [p.communicate(timeout=120)[0] for p in (first, second)]
    assert first.returncode == 0 and second.returncode == 0, outputs
    assert any("waiting for it" in out for out in outputs), outputs
    assert len(user.service_pids()) == 1
    assert sorted(p.name for p in (user.folder / "virtual-devices").iterdir()) == sorted(
        list(build.libs.values()) + ["sample.avi"])


def test_linux_install_places_the_sites_settings_and_keeps_an_existing_one(build, linux_user, package, tmp_path):
    user = linux_user
    site = tmp_path / "site.ini"
    site.write_text("[origins]\nallow=https://bank.example\n")
    assert user.run(package / "install.sh", "--ini", site).returncode == 0
    assert (user.folder / "Vantrel.ini").read_text() == site.read_text()

    (user.folder / "Vantrel.ini").write_text("[origins]\nallow=https://counter.example\n")
    done = user.run(package / "install.sh", "--ini", site)
    assert done.returncode == 0 and "kept the existing" in done.stdout
    assert "counter.example" in (user.folder / "Vantrel.ini").read_text()
    # Beside the package, it is the one taken; --replace-ini replaces.
    shutil.copy2(site, package / "Vantrel.ini")
    assert user.run(package / "install.sh", "--replace-ini").returncode == 0
    assert (user.folder / "Vantrel.ini").read_text() == site.read_text()

    done = user.run(package / "install.sh", "--ini", tmp_path / "missing.ini")
    assert done.returncode == 1 and "cannot be read" in done.stdout


def test_linux_autostart_entry_holds_any_folder_name(build, linux_user, package):
    user = linux_user
    # (A backslash before a blank is left out: Debian's GDCM, which Debian's OpenCV brings, stops
    # the process at load time on such a path.)
    folder = user.home / "100% $HOME `x` \\q \"q\" counter"
    done = user.run(package / "install.sh", folder)
    assert done.returncode == 0, done.stdout + done.stderr
    # The service has rewritten the entry at its start, in the same form.
    wait_until(lambda: runs_of_the_service(folder) == ["start"], 10, "the start line")
    assert user.autostart_target() == str(folder / "vantrel-guardian")
    done = user.run(folder / "uninstall.sh")
    assert done.returncode == 0, done.stdout + done.stderr
    assert not user.autostart.exists()


LIBC_LINE = "\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x7f)\n"


@pytest.mark.parametrize("tools_say, message", [
    ({"ldd": "\tlibm.so.6 => not found\n" + LIBC_LINE}, "lacks: libm.so.6"),
    ({"ldd": "./vantrel: /lib/x86_64-linux-gnu/libc.so.6: version `GLIBC_2.34' not found (required by ./vantrel)\n"
             "./vantrel: /lib/x86_64-linux-gnu/libc.so.6: version `GLIBC_2.38' not found (required by ./vantrel)\n"},
     "needs the GNU C library 2.38 or newer"),
    # The oldest C library the service runs on is named before ldd is asked.
    ({"getconf": "glibc 2.27\n", "ldd": LIBC_LINE}, "needs the GNU C library 2.28 or newer; this system has 2.27"),
])
def test_linux_install_names_what_the_system_lacks(build, linux_user, package, tmp_path, tools_say, message):
    tools = tmp_path / "tools"
    tools.mkdir()
    for name, output in tools_say.items():
        (tools / f"{name}.out").write_text(output)
        (tools / name).write_text(f"#!/bin/sh\ncat '{tools / name}.out'\n")
        (tools / name).chmod(0o755)
    done = linux_user.run(package / "install.sh", env={"PATH": f"{tools}:{os.environ['PATH']}"})
    assert done.returncode == 1
    assert message in done.stdout
    assert not linux_user.folder.exists()


def test_linux_install_without_the_desktop_libraries_says_so_and_installs(build, linux_user, package, tmp_path):
    tools = tmp_path / "tools"
    tools.mkdir()
    (tools / "ldconfig").write_text("#!/bin/sh\necho '1 libs found in cache'\n"
                                    "printf '\\tlibXrandr.so.2 (libc6,x86-64) => /usr/lib/libXrandr.so.2\\n'\n")
    (tools / "ldconfig").chmod(0o755)
    done = linux_user.run(package / "install.sh", env={"PATH": f"{tools}:{os.environ['PATH']}"})
    assert done.returncode == 0, done.stdout + done.stderr
    assert "lacks the desktop libraries libX11.so.6: the service runs without monitors" in done.stdout
    assert "apt-get install libx11-6 libxrandr2" in done.stdout


def test_linux_install_names_the_desktop_libraries_it_lacks_and_installs_the_service(build, linux_user, package,
                                                                                     tmp_path):
    if not (package / "vantrel-desktop").exists():
        pytest.skip("this build has no desktop companion")
    tools = tmp_path / "tools"
    tools.mkdir()
    # The system's ldd, but the companion's WebKitGTK is not there.
    (tools / "ldd").write_text('#!/bin/sh\ncase "$1" in\n'
                               '  *vantrel-desktop) printf "\\tlibwebkit2gtk-4.1.so.0 => not found\\n" ;;\n'
                               '  *) exec /usr/bin/ldd "$@" ;;\nesac\n')
    (tools / "ldd").chmod(0o755)
    done = linux_user.run(package / "install.sh", env={"PATH": f"{tools}:{os.environ['PATH']}"})
    assert done.returncode == 0, done.stdout + done.stderr
    assert "desktop companion needs shared libraries this system lacks: libwebkit2gtk-4.1.so.0" in done.stdout
    assert "apt-get install libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1" in done.stdout
    assert os.access(linux_user.folder / "vantrel-desktop", os.X_OK)
    assert linux_user.run(linux_user.folder / "uninstall.sh").returncode == 0


def test_windows_setup_ends_a_hung_service_and_never_takes_over_other_files_or_a_second_folder(build, wine_prefix):
    setup, _ = setup_of(build)
    wine = wine_prefix
    # A window of MainWindow's class that outlives the "Exit" request, as a hung service would.
    hung = subprocess.Popen([build.wine, str(build.dir / "tools" / "wintool.exe"), "hung-service", "120"],
                            env=wine.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: wine.output(build.dir / "tools" / "wintool.exe", "window",
                                       "ZEKT Multi-function Service")[0] == 0, 60, "the hung window")
        assert wine.run(setup, "/S") == 0, wine.setup_log()
        assert "ending it by force" in wine.setup_log()
        hung.wait(timeout=10)
        assert (wine.install_dir / "Vantrel.exe").is_file()
        assert wait_for_port(12001, timeout=10)
    finally:
        hung.kill()
        hung.wait()

    # A second folder is refused while the first installation is there.
    assert wine.run(setup, "/S", "/D=C:\\Second") == 3
    assert "is already installed in" in wine.setup_log()
    assert not (wine.drive_c / "Second").exists()
    assert wine.reg(UNINSTALL_KEY)["InstallLocation"].lower() == str(wine.install_dir_windows).lower()

    # With it removed, a folder holding other files is refused as well; a quoted /D= is read too.
    assert wine.run(wine.install_dir / "uninstall.exe", "/S", "/PURGE") == 0
    wait_until(lambda: wine.reg(UNINSTALL_KEY) is None, 60, "the uninstall")
    data = wine.drive_c / "Data"
    data.mkdir()
    (data / "customers.xlsx").write_text("customers")
    assert wine.run(setup, "/S", '/D="C:\\Data"') == 3, wine.setup_log()
    assert "C:\\Data holds other files and no installation" in wine.setup_log()
    assert sorted(p.name for p in data.iterdir()) == ["customers.xlsx"]
    assert wine.reg(UNINSTALL_KEY) is None


def test_windows_setup_says_when_the_port_is_taken_runs_one_at_a_time_and_keeps_its_run_value(build, wine_prefix):
    setup, _ = setup_of(build)
    wine = wine_prefix
    with socket.socket() as holder:
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind(("0.0.0.0", 12001))
        holder.listen()
        assert wine.run(setup, "/S") == 4, wine.setup_log()
    assert "Installed, but port 12001" in wine.setup_log()

    # Two setups at once: the second waits for the first; one service answers in the end.
    first, second = wine.start(setup, "/S"), wine.start(setup, "/S")
    assert first.wait(timeout=180) == 0 and second.wait(timeout=180) == 0
    assert wait_for_port(12001, timeout=10)
    assert wine.output(build.dir / "tools" / "wintool.exe", "window", "ZEKT Multi-function Service")[0] == 0
    assert runs_of_the_service(wine.install_dir).count("start") == 3

    # A copy run from elsewhere (a download folder) leaves the installed copy's Run value alone.
    registered = wine.reg(RUN_KEY, "Vantrel.exe")["Vantrel.exe"]
    assert wine.output(build.dir / "tools" / "wintool.exe", "exit-from-tray")[0] == 0
    assert wait_port_free(12001, timeout=20)
    loose = wine.drive_c / "Downloads"
    loose.mkdir()
    shutil.copy2(build.dir / "bin" / "Vantrel.exe", loose / "Vantrel.exe")
    started = wine.start(loose / "Vantrel.exe")
    try:
        wait_until(lambda: runs_of_the_service(loose) == ["start"], 30, "the loose copy's start line")
        assert wait_for_port(12001, timeout=20)
        assert wine.reg(RUN_KEY, "Vantrel.exe")["Vantrel.exe"] == registered
    finally:
        started.kill()

def make_test_certificate(folder):
    """A throwaway code-signing certificate: its PEM (to verify with) and a PKCS#12 with password."""
    key, cert, p12 = folder / "key.pem", folder / "cert.pem", folder / "cert.p12"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=Vantrel test signing", "-addext", "extendedKeyUsage=codeSigning"],
                   check=True, capture_output=True, timeout=60)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12,
                    "-passout", "pass:throwaway"], check=True, capture_output=True, timeout=60)
    return cert, p12


def verify_signature(program, cert):
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(program)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0 and "Signature verification: ok" in done.stdout, f"{program}:\n{done.stdout}"


def test_windows_setup_signs_the_service_the_setup_and_the_uninstaller(build, wine_prefix, tmp_path):
    cert, p12 = make_test_certificate(tmp_path)
    env = dict(os.environ, VANTREL_SIGN_PASSWORD="throwaway")
    # As the build signs: the service's copy through the signing script, the setup and its
    # uninstaller by makensis through the same script.
    service = tmp_path / "Vantrel.exe"
    shutil.copy2(build.dir / "bin" / "Vantrel.exe", service)
    sign = ROOT / "installer" / "windows" / "sign-file.cmake"
    subprocess.run(["cmake", f"-DFILE={service}", f"-DPKCS12={p12}", "-P", str(sign)], env=env, check=True,
                   timeout=120)
    setup = tmp_path / "Vantrel-signed-setup.exe"
    subprocess.run(["makensis", "-V2", "-INPUTCHARSET", "UTF8", f"-DSERVICE_EXE={service}", f"-DOUTFILE={setup}",
                    f'-DSIGN_ARGS="-DPKCS12={p12}"', str(build.dir / "installer" / "setup.nsi")],
                   env=env, check=True, timeout=300)
    verify_signature(setup, cert)
    assert wine_prefix.run(setup, "/S") == 0, wine_prefix.setup_log()
    for installed in ("Vantrel.exe", "uninstall.exe"):
        verify_signature(wine_prefix.install_dir / installed, cert)

    # A wrong password fails the build rather than leaving a file unsigned.
    done = subprocess.run(["cmake", f"-DFILE={service}", f"-DPKCS12={p12}", "-P", str(sign)],
                          env=dict(env, VANTREL_SIGN_PASSWORD="wrong"), capture_output=True, timeout=120)
    assert done.returncode != 0


# --- Windows MSI --------------------------------------------------------------------------------

# msiexec's exit code of a failed installation, 1603, as a Linux parent sees it (its low byte).
MSI_FAILED = 1603 & 0xFF


def msi_of(build, scope="user"):
    """The build's per-user or per-machine MSI, with its version and architecture."""
    for path in sorted(build.dir.glob("Vantrel-*-x*.msi")):
        match = re.fullmatch(r"Vantrel-(.+)-(x86|x64)(-per-machine)?\.msi", path.name)
        if match and bool(match.group(3)) == (scope == "machine"):
            return path, match.groups()[:2]
    raise AssertionError(f"no {scope} MSI in {build.dir} (target msi)")


def build_msi(build, out, env=None, **values):
    """An MSI from the build's own script with other values (VERSION, DEVICE_LIBRARIES, SERVICE_EXE,
    PKCS12, ...); the exit code and output of the build."""
    defines = [f"-D{name}={value}" for name, value in values.items()]
    return subprocess.run(["cmake", *defines, f"-DOUT={out}", "-P", str(build.dir / "installer" / "msi.cmake")],
                          env=env, capture_output=True, text=True, timeout=300)


def virtual_device_libraries(build, folder):
    folder.mkdir()
    for name in build.libs.values():
        shutil.copy2(build.dir / "virtual" / name, folder / name)
    return folder


def test_windows_msi_installs_upgrades_the_running_service_and_uninstalls_only_its_files(build, wine_prefix, tmp_path):
    msi, (version, arch) = msi_of(build)
    newer_msi = tmp_path / "newer.msi"
    made = build_msi(build, newer_msi, VERSION=newer(version),
                     DEVICE_LIBRARIES=virtual_device_libraries(build, tmp_path / "device-libraries"))
    assert made.returncode == 0, made.stdout + made.stderr
    wine = wine_prefix
    home = wine.install_dir
    guardian_path = wine.install_dir_windows + "\\VantrelGuardian.exe"

    # Install, with the site's settings: the service starts under its guardian, which the next
    # session's autostart names too.
    site = wine.drive_c / "site.ini"
    site.write_text("[origins]\r\nallow=https://bank.example\r\n")
    assert wine.msiexec("/i", msi, "INI=C:\\site.ini") == 0, wine.msi_log()
    assert "The service runs and answers on port 12001" in wine.msi_log()
    assert "This MSI holds no device libraries" in wine.msi_log()
    other_host = "VantrelDeviceHost32.exe" if arch == "x64" else "VantrelDeviceHost64.exe"
    assert sorted(p.name for p in home.iterdir()) == sorted(
        ["Vantrel.exe", "Vantrel.ini", "VantrelBrowserPolicies.exe", "VantrelDeviceHost.exe", other_host,
         "VantrelGuardian.exe", "log"])
    assert (home / "Vantrel.ini").read_text() == site.read_text()
    assert wine.start_menu_entry.is_file()
    assert_first_run_under_its_guardian(wine, home, guardian_path, version, arch)

    # A newer MSI over the running service: the old one ends through "Exit", the settings as changed
    # at the counter are kept, the older MSI is gone and cannot come back over the newer one.
    (home / "Vantrel.ini").write_text("[origins]\r\nallow=https://counter.example\r\n")
    assert wine.msiexec("/i", newer_msi, "INI=C:\\site.ini") == 0, wine.msi_log()
    assert "Kept the existing" in wine.msi_log()
    assert "counter.example" in (home / "Vantrel.ini").read_text()
    wait_until(lambda: runs_of_the_service(home) == ["start", "exit", "start"], 20,
               "the old service's exit and the new one's start")
    assert wait_for_port(12001, timeout=30), "the upgraded service does not listen"
    assert wine.guardian_runs()
    assert "guardian: " not in read_log(home), "the upgrade's end of the service was taken for a crash"
    assert wine.reg(RUN_KEY, "Vantrel.exe")["Vantrel.exe"].lower() == guardian_path.lower()
    assert sorted(p.name for p in home.glob("*.dll")) == sorted(build.libs.values())
    assert f"{version} ({arch}), MSI: removing" in wine.msi_log()
    assert wine.msiexec("/i", msi) == MSI_FAILED
    assert runs_of_the_service(home) == ["start", "exit", "start"]

    # Removal: what the MSI and the service's tools put there goes; the user's files stay.
    assert wine.run(home / "VantrelBrowserPolicies.exe") == 0
    assert (home / "browser-policies" / "windows" / "vantrel-browser-policies.reg").is_file()
    (home / "pad.ini").write_text("a device library's settings")
    (home / "sign.png").write_bytes(b"an image the pad left")
    assert wine.msiexec("/x", newer_msi) == 0, wine.msi_log()
    assert wait_port_free(12001)
    assert runs_of_the_service(home) == ["start", "exit", "start", "exit"]
    assert not wine.guardian_runs() and "guardian: " not in read_log(home)
    assert sorted(p.name for p in home.iterdir()) == ["Vantrel.ini", "log", "pad.ini"]
    assert not wine.start_menu_entry.exists()
    assert wine.reg(RUN_KEY, "Vantrel.exe") is None

    # INI_REPLACE=1 replaces the kept settings; PURGE=1 removes them, the logs and the service's crash
    # dumps, not the user's file nor the device library the administrator put beside the service.
    assert wine.msiexec("/i", msi, "INI=C:\\site.ini", "INI_REPLACE=1") == 0, wine.msi_log()
    assert (home / "Vantrel.ini").read_text() == site.read_text()
    (home / "log" / "Vantrel_crash_2026_12_18_101500.dmp").write_bytes(b"MDMP")
    (home / "log" / "crash_marker.txt").write_text("PiboSignF.dll+0x1a2b")
    shutil.copy2(build.dir / "virtual" / build.libs["pad"], home / build.libs["pad"])
    assert wine.msiexec("/x", msi, "PURGE=1") == 0, wine.msi_log()
    assert sorted(p.name for p in home.iterdir()) == sorted([build.libs["pad"], "pad.ini"])

    # What the purge left never blocks the next installation. A Vantrel.ini beside the MSI is the
    # site's too.
    share = wine.drive_c / "share"
    share.mkdir()
    shutil.copy2(msi, share / msi.name)
    shutil.copy2(site, share / "Vantrel.ini")
    assert wine.msiexec("/i", share / msi.name) == 0, wine.msi_log()
    assert (home / "Vantrel.ini").read_text() == site.read_text()
    assert wine.msiexec("/x", share / msi.name, "PURGE=1") == 0, wine.msi_log()

    # With nothing else left, the folder goes as well, and so does the Programs folder it made.
    for leftover in home.iterdir():
        leftover.unlink()
    assert wine.msiexec("/i", msi) == 0, wine.msi_log()
    assert wine.msiexec("/x", msi, "PURGE=1") == 0, wine.msi_log()
    assert not home.parent.exists()


def test_windows_msi_says_why_it_fails_and_ends_a_hung_service(build, wine_prefix):
    msi, _ = msi_of(build)
    setup, _ = setup_of(build)
    wine = wine_prefix

    # Refused before anything changes: a missing settings file, a folder of other files.
    assert wine.msiexec("/i", msi, "INI=C:\\missing.ini") == MSI_FAILED
    assert "The settings file C:\\missing.ini cannot be found" in wine.msi_log()
    data = wine.drive_c / "Data"
    data.mkdir()
    (data / "customers.xlsx").write_text("customers")
    assert wine.msiexec("/i", msi, "INSTALLFOLDER=C:\\Data") == MSI_FAILED
    assert "C:\\Data\\ holds other files and no installation" in wine.msi_log()
    assert sorted(p.name for p in data.iterdir()) == ["customers.xlsx"]
    assert not wine.install_dir.exists() and wine.reg(RUN_KEY, "Vantrel.exe") is None

    # A window of MainWindow's class that outlives the "Exit" request, as a hung service would.
    hung = subprocess.Popen([build.wine, str(build.dir / "tools" / "wintool.exe"), "hung-service", "120"],
                            env=wine.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: wine.output(build.dir / "tools" / "wintool.exe", "window",
                                       "ZEKT Multi-function Service")[0] == 0, 60, "the hung window")
        assert wine.msiexec("/i", msi) == 0, wine.msi_log()
        assert "ending it by force" in wine.msi_log()
        hung.wait(timeout=10)
        assert wait_for_port(12001, timeout=10)
    finally:
        hung.kill()
        hung.wait()

    # The setup program and the MSI each refuse the other's installation.
    assert wine.run(setup, "/S") == 3, wine.setup_log()
    assert "by its MSI" in wine.setup_log()
    assert wine.msiexec("/x", msi) == 0, wine.msi_log()
    assert not (wine.install_dir / "Vantrel.exe").exists()
    assert wine.run(setup, "/S") == 0, wine.setup_log()
    assert wine.msiexec("/i", msi) == MSI_FAILED
    assert "by its setup program" in wine.msi_log()
    assert (wine.install_dir / "uninstall.exe").is_file()
    assert wine.run(wine.install_dir / "uninstall.exe", "/S") == 0
    wait_until(lambda: wine.reg(UNINSTALL_KEY) is None and not (wine.install_dir / "uninstall.exe").exists(), 60,
               "the setup's uninstall")

    # A taken port: the product is installed, so the installation succeeds and its log warns that the
    # service cannot answer yet; the service takes the port once it is free.
    with socket.socket() as holder:
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind(("0.0.0.0", 12001))
        holder.listen()
        assert wine.msiexec("/i", msi) == 0, wine.msi_log()
        assert "Warning: ZEKT Multi-function Service is installed, but port 12001 is held by another program" in (
            wine.msi_log())
        assert "Warning: ZEKT Multi-function Service is installed, but port 12001" in wine.msiexec_log()
    assert wait_for_port(12001, timeout=10), "the service takes the port once it is free"
    assert wine.reg(RUN_KEY, "Vantrel.exe") is not None
    assert wine.msiexec("/x", msi) == 0, wine.msi_log()


def test_windows_per_machine_msi_installs_for_every_session_and_upgrades_a_rebuild_in_place(build, wine_prefix,
                                                                                          tmp_path):
    msi, (version, arch) = msi_of(build, "machine")
    user_msi, _ = msi_of(build)
    wine = wine_prefix
    program_files = "Program Files" if arch == "x64" else "Program Files (x86)"
    folder = wine.drive_c / program_files / "Vantrel"
    folder_windows = f"C:\\{program_files}\\Vantrel\\"

    # Into Program Files, started in every desktop session by the computer's autostart value, with
    # the event source of the Application log and the folder shown in Apps & features.
    assert wine.msiexec("/i", msi) == 0, wine.msi_log()
    assert f"{version} ({arch}, for all users), MSI: installing" in wine.msi_log()
    assert "The service runs and answers on port 12001" in wine.msi_log()
    assert {"Vantrel.exe", "VantrelGuardian.exe", "VantrelBrowserPolicies.exe"} <= {p.name for p in folder.iterdir()}
    assert wine.reg(MACHINE_RUN_KEY, "Vantrel.exe")["Vantrel.exe"].lower() == (
        folder_windows + "VantrelGuardian.exe").lower()
    assert wait_for_port(12001, timeout=30), "the installed service does not listen"
    assert wine.guardian_runs()
    # The service leaves the user's own autostart alone: a second one would start a second guardian.
    assert wine.reg(RUN_KEY, "Vantrel.exe") is None
    assert wine.reg(EVENT_SOURCE_KEY, "EventMessageFile")["EventMessageFile"].lower() == (
        folder_windows + "Vantrel.exe").lower()
    ((first, entry),) = wine.products().items()
    assert entry["InstallLocation"].lower() == folder_windows.lower()

    # One installation per user: the per-user MSI refuses while the computer's is there.
    assert wine.msiexec("/i", user_msi) == MSI_FAILED
    assert "for all users by its per-machine MSI" in wine.msi_log()

    # A rebuild of the same version replaces the installed one in place, over the running service.
    rebuilt = tmp_path / "rebuilt.msi"
    made = build_msi(build, rebuilt, SCOPE="machine")
    assert made.returncode == 0, made.stdout + made.stderr
    assert wine.msiexec("/i", rebuilt) == 0, wine.msi_log()
    ((second, _),) = wine.products().items()
    assert second != first
    assert wait_for_port(12001, timeout=30), "the service of the rebuild does not listen"

    # Removal with PURGE=1 leaves nothing: files, autostart, event source, entry, folder.
    assert wine.msiexec("/x", rebuilt, "PURGE=1") == 0, wine.msi_log()
    assert wait_port_free(12001)
    assert not wine.guardian_runs()
    assert wine.reg(MACHINE_RUN_KEY, "Vantrel.exe") is None
    assert wine.reg(EVENT_SOURCE_KEY, "EventMessageFile") is None
    assert wine.products() == {}
    assert not folder.exists()


def test_windows_msi_installs_and_runs_in_a_folder_outside_the_code_page(build, wine_prefix):
    msi, (version, arch) = msi_of(build)
    wine = wine_prefix
    # "ö" is in no Chinese code page, the emoji in no code page at all.
    name = "Z\u00e4hler \u00f6 \U0001F600"
    folder = wine.drive_c / name / "Vantrel"
    assert wine.msiexec("/i", msi, f"INSTALLFOLDER=C:\\{name}\\Vantrel") == 0, wine.msi_log()
    assert "The service runs and answers on port 12001" in wine.msi_log()
    assert wait_for_port(12001, timeout=30)
    assert wine.guardian_runs()
    # The service's own files are there: its log, with its first start.
    wait_until(lambda: runs_of_the_service(folder) == ["start"], 10, "the start line in the folder's log")
    assert START.search(read_log(folder)).groups() == (version, "windows", arch)
    assert wine.msiexec("/x", msi, "PURGE=1") == 0, wine.msi_log()
    assert wait_port_free(12001)
    assert not folder.exists()


def test_windows_msi_signed_with_its_programs(build, wine_prefix, tmp_path):
    cert, p12 = make_test_certificate(tmp_path)
    env = dict(os.environ, VANTREL_SIGN_PASSWORD="throwaway")
    # As the build signs: the programs and the actions' DLL first, then the MSI holding them.
    sign = ROOT / "installer" / "windows" / "sign-file.cmake"
    service, guardian = tmp_path / "Vantrel.exe", tmp_path / "VantrelGuardian.exe"
    actions = tmp_path / "VantrelMsiActions.dll"
    shutil.copy2(build.dir / "bin" / "Vantrel.exe", service)
    shutil.copy2(build.dir / "bin" / "VantrelGuardian.exe", guardian)
    shutil.copy2(build.dir / "installer" / "VantrelMsiActions.dll", actions)
    for program in (service, guardian, actions):
        subprocess.run(["cmake", f"-DFILE={program}", f"-DPKCS12={p12}", "-P", str(sign)], env=env, check=True,
                       timeout=120)
        verify_signature(program, cert)
    signed = tmp_path / "signed.msi"
    made = build_msi(build, signed, env=env, SERVICE_EXE=service, GUARDIAN_EXE=guardian, ACTIONS_DLL=actions,
                     PKCS12=p12)
    assert made.returncode == 0, made.stdout + made.stderr
    verify_signature(signed, cert)
    assert wine_prefix.msiexec("/i", signed) == 0, wine_prefix.msi_log()
    for program in ("Vantrel.exe", "VantrelGuardian.exe"):
        verify_signature(wine_prefix.install_dir / program, cert)

    # A wrong password fails the build and leaves no MSI rather than an unsigned one.
    unsigned = tmp_path / "unsigned.msi"
    made = build_msi(build, unsigned, env=dict(env, VANTREL_SIGN_PASSWORD="wrong"), PKCS12=p12)
    assert made.returncode != 0 and not unsigned.exists()
