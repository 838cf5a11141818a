"""The Windows builds' contract with Windows and the device makers' libraries, read from the built
files with the mingw-w64 binutils, so that it is checked even where the build cannot run (a machine
that runs no 32-bit programs checks its 32-bit release here).

- Vantrel.exe: a GUI-subsystem program of its architecture with the manifest (asInvoker) and icon 101.
- VantrelGuardian.exe: a GUI-subsystem program (no console) with the manifest (asInvoker).
- PiboSignF.dll: the twelve pad functions under undecorated names, __stdcall on 32-bit (the callee
  pops its arguments: `ret $N`).
- termb.dll: the reader's operations by ordinal only, __stdcall on 32-bit.
- 64-bit executables: every function of ours and of OpenCV has its unwind entry, or an exception
  thrown through it crashes the program instead of reaching its handler.
- The MSIs (read with msiinfo), per user and per machine: of their architecture, their custom
  actions' DLL of the same architecture with undecorated __stdcall entries, and each action in its
  place around the standard ones, the guardian beside the service and named by the Run value (HKCU or
  HKLM) and the Start menu entry, the folder for Apps & features, a RemoveFile row for every folder
  made, the same version upgraded in place, and component GUIDs of their own for each architecture
  and scope (the 32-bit MSI cannot be installed on a machine without 32-bit Wine).
"""
import bisect
import os
import re
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]

BUILDS = {
    # name: (default folder, variable naming another one, binutils prefix, objdump's format, 32-bit)
    "windows": ("build/windows", "VANTREL_BUILD_DIR_WINDOWS", "i686-w64-mingw32", "pei-i386", True),
    "windows-x64": ("build/windows-x64", "VANTREL_BUILD_DIR_WINDOWS_X64", "x86_64-w64-mingw32", "pei-x86-64", False),
}

# Argument bytes of each pad function, as the service calls it (4 bytes an argument on 32-bit).
PAD_FUNCTIONS = {
    "PiboOpenDevice": 0, "PiboRegisterBtnPosInfo": 4, "PiboRegisterBtnCallBack": 4,
    "PiboUnregisterBtnCallBack": 0, "PiboStartSign": 24, "PiboCloseWindow": 0, "PiboStartFinger": 12,
    "PiboMouseEnable": 4, "PiboCloseDevice": 0, "PiboStartFingerOnly": 32, "PiboSetTitle": 24,
    "PiboSetFingerConfirm": 4,
}
# The reader's operations by ordinal, with their argument bytes.
CARD_ORDINALS = {2: 0, 3: 0, 4: 0, 5: 4, 6: 4, 23: 8, 26: 8, 30: 8, 31: 8, 32: 8, 33: 8, 34: 8, 39: 8, 40: 8, 49: 0}


class PeFile:
    def __init__(self, path, tools):
        self.path = path
        self.tools = tools
        self.headers = subprocess.run([f"{tools}-objdump", "-p", str(path)], capture_output=True, text=True,
                                      check=True).stdout

    @property
    def image_base(self):
        return int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)", self.headers, re.M).group(1), 16)

    def exports(self):
        """{ordinal: rva} and {name: ordinal} of the export table."""
        table = self.headers.split("Export Address Table -- Ordinal Base ", 1)[1]
        base = int(table.split("\n", 1)[0])
        addresses = {}
        for index, rva in re.findall(r"^\s+\[\s*(\d+)\] \+base\[\s*\d+\] ([0-9a-f]+) Export RVA", table, re.M):
            addresses[int(index) + base] = int(rva, 16)
        names_part = table.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
        names = {name: int(index) + base for index, name in re.findall(r"^\s+\[\s*(\d+)\] (\S+)", names_part, re.M)}
        return addresses, names

    def unwind_ranges(self):
        """The sorted (start, end) addresses of the functions in the unwind table (.pdata)."""
        table = self.headers.split("The Function Table (interpreted .pdata section contents)", 1)[1]
        table = table.split("\nDump of ", 1)[0]
        return sorted((int(begin, 16), int(end, 16))
                      for begin, end in re.findall(r"^\s*[0-9a-f]+:\s+([0-9a-f]+) ([0-9a-f]+) [0-9a-f]+$", table, re.M))

    def functions(self):
        """{address: demangled name} of the functions defined in the program's code."""
        symbols = subprocess.run([f"{self.tools}-nm", "-C", "--defined-only", str(self.path)], capture_output=True,
                                 text=True, check=True).stdout
        found = {}
        for line in symbols.splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[1] in "Tt" and not parts[2].startswith("."):
                found[int(parts[0], 16)] = parts[2]
        return found

    def first_return(self, rva):
        """The first return instruction of the function at `rva`."""
        start = self.image_base + rva
        listing = subprocess.run([f"{self.tools}-objdump", "-d", f"--start-address={start:#x}",
                                  f"--stop-address={start + 0x800:#x}", str(self.path)],
                                 capture_output=True, text=True, check=True).stdout
        match = re.search(r"\tret\s*(\$0x[0-9a-f]+)?\s*$", listing, re.M)
        assert match, f"no return found at {rva:#x}"
        return match.group(1)


def built(name):
    folder, variable, tools, pe_format, is_32bit = BUILDS[name]
    path = Path(os.environ.get(variable, ROOT / folder))
    if not (path / "bin" / "Vantrel.exe").exists():
        pytest.skip(f"the {name} build is not built")
    return path, tools, pe_format, is_32bit


@pytest.fixture(params=list(BUILDS), ids=list(BUILDS))
def build(request):
    return built(request.param)


def test_the_release_is_built():
    # The 32-bit release is built on every machine, whether or not it can run it.
    assert (Path(os.environ.get("VANTREL_BUILD_DIR_WINDOWS", ROOT / "build/windows")) / "bin" / "Vantrel.exe").exists()


def test_executable_is_a_gui_program_with_manifest_and_icon(build):
    folder, tools, pe_format, _ = build
    exe = PeFile(folder / "bin" / "Vantrel.exe", tools)
    assert f"file format {pe_format}" in exe.headers
    assert re.search(r"^Subsystem\s+00000002\s+\(Windows GUI\)", exe.headers, re.M)
    resources = exe.headers.split("The .rsrc Resource Directory section:", 1)[1]
    # Each type entry is followed by its name table and the first name in it: the group icon (0x0e)
    # holds 101, the manifest (0x18) holds 1.
    types = re.findall(r"^[0-9a-f]{3}   Entry: ID: (0x[0-9a-f]+).*\n.*Name Table.*\n[0-9a-f]{3}     Entry: ID: "
                       r"(0x[0-9a-f]+)", resources, re.M)
    assert ("0x00000e", "0x000065") in types
    assert ("0x000018", "0x000001") in types
    assert b'requestedExecutionLevel level="asInvoker"' in (folder / "bin" / "Vantrel.exe").read_bytes()
    # Self-contained: nothing but system libraries is imported.
    imported = set(re.findall(r"DLL Name: (\S+)", exe.headers))
    assert not {name for name in imported if re.match(r"(?i)lib|zlib|opencv", name)}, imported


def test_the_guardian_is_a_self_contained_gui_program_that_runs_with_the_callers_rights(build):
    folder, tools, pe_format, _ = build
    path = folder / "bin" / "VantrelGuardian.exe"
    guardian = PeFile(path, tools)
    assert f"file format {pe_format}" in guardian.headers
    assert re.search(r"^Subsystem\s+00000002\s+\(Windows GUI\)", guardian.headers, re.M)
    assert b'requestedExecutionLevel level="asInvoker"' in path.read_bytes()
    imported = set(re.findall(r"DLL Name: (\S+)", guardian.headers))
    assert not {name for name in imported if re.match(r"(?i)lib|zlib|opencv", name)}, imported


def test_pad_library_exports_undecorated_stdcall_functions(build):
    folder, tools, pe_format, is_32bit = build
    dll = PeFile(folder / "virtual" / "PiboSignF.dll", tools)
    assert f"file format {pe_format}" in dll.headers
    addresses, names = dll.exports()
    assert set(names) == set(PAD_FUNCTIONS)
    if is_32bit:
        for name, argument_bytes in PAD_FUNCTIONS.items():
            popped = dll.first_return(addresses[names[name]])
            assert popped == (f"${argument_bytes:#x}" if argument_bytes else None), name


def test_card_reader_exports_by_ordinal_only(build):
    folder, tools, pe_format, is_32bit = build
    dll = PeFile(folder / "virtual" / "termb.dll", tools)
    assert f"file format {pe_format}" in dll.headers
    addresses, names = dll.exports()
    assert names == {}
    assert set(addresses) >= set(CARD_ORDINALS)
    assert {o for o, rva in addresses.items() if rva} == set(CARD_ORDINALS)
    if is_32bit:
        for ordinal, argument_bytes in CARD_ORDINALS.items():
            popped = dll.first_return(addresses[ordinal])
            assert popped == (f"${argument_bytes:#x}" if argument_bytes else None), ordinal


# The MSI's custom actions (installer/windows/msi_actions) in the order they must run.
MSI_ORDER = ["FindRelatedProducts", "ChooseFolder", "CostFinalize", "SetInstallLocation", "CheckInstall",
             "InstallValidate", "RemoveExistingProducts", "InstallInitialize", "EndService",
             "SetRemoveServiceFilesData", "RemoveServiceFiles", "RemoveFiles", "InstallFiles", "PlaceSettings",
             "InstallFinalize", "LaunchService"]
MSI_DEFERRED = {"PlaceSettings", "RemoveServiceFiles"}
# Registry roots in the Registry table.
HKCU, HKLM = "1", "2"
RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run"
EVENT_SOURCE_KEY = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Vantrel"


def msi_table(msi, table):
    """The rows of one table, as lists of texts (the three header lines left out)."""
    text = subprocess.run(["msiinfo", "export", str(msi), table], capture_output=True, text=True,
                          check=True).stdout
    return [line.split("\t") for line in text.splitlines()[3:]]


def msis_of(folder, arch):
    """The build's two MSIs of its architecture: {"user": per-user, "machine": per-machine}."""
    found = {}
    for path in folder.glob(f"Vantrel-*-{arch}*.msi"):
        match = re.fullmatch(rf"Vantrel-[\d.]+-{arch}(-per-machine)?\.msi", path.name)
        if match:
            found["machine" if match.group(1) else "user"] = path
    assert set(found) == {"user", "machine"}, f"the two MSIs in {folder} (target msi): {found}"
    return found


def property_of(msi, name):
    return {row[0]: row[1] for row in msi_table(msi, "Property")}.get(name)


@pytest.mark.parametrize("scope", ["user", "machine"])
def test_msi_is_of_its_scope_and_architecture_with_its_actions_in_place(build, scope, tmp_path):
    folder, tools, pe_format, is_32bit = build
    arch = "x86" if is_32bit else "x64"
    msi = msis_of(folder, arch)[scope]
    per_machine = scope == "machine"
    summary = subprocess.run(["msiinfo", "suminfo", str(msi)], capture_output=True, text=True, check=True).stdout
    assert f"Template: {'Intel' if is_32bit else 'x64'};1033" in summary
    # Word count: compressed (2); per user also no elevation needed (8).
    assert int(re.search(r"^Source: (\d+)", summary, re.M).group(1)) & 10 == (2 if per_machine else 10)
    assert property_of(msi, "ALLUSERS") == ("1" if per_machine else None)

    places = {row[0]: int(row[2]) for row in msi_table(msi, "InstallExecuteSequence")}
    assert [places[action] for action in MSI_ORDER] == sorted(places[action] for action in MSI_ORDER)
    actions = {row[0]: (int(row[1]), row[2], row[3]) for row in msi_table(msi, "CustomAction")}
    for name, (kind, source, entry) in actions.items():
        if kind & 0x3F == 1:  # a DLL from the Binary table
            assert (source, entry) == ("VantrelActions", name)
            assert bool(kind & 0x400) == (name in MSI_DEFERRED), name
            # In the script: as the system for a per-machine installation (Program Files is the
            # administrators'), as the user otherwise; the immediate ones always as the user.
            assert bool(kind & 0x800) == (per_machine and name in MSI_DEFERRED), name
    # What the service answers after the installation never fails an installed product.
    assert actions["LaunchService"][0] & 0x40, "LaunchService's result is ignored"

    dll_path = tmp_path / "actions.dll"
    with dll_path.open("wb") as out:
        subprocess.run(["msiinfo", "extract", str(msi), "Binary.VantrelActions"], stdout=out, check=True)
    dll = PeFile(dll_path, tools)
    assert f"file format {pe_format}" in dll.headers
    _, names = dll.exports()
    entries = {name for name, (kind, _, _) in actions.items() if kind & 0x3F == 1}
    assert set(names) == entries
    if is_32bit:
        # __stdcall with its one handle: the symbol table still holds the decorated names.
        symbols = subprocess.run([f"{tools}-nm", "--defined-only", str(dll_path)], capture_output=True, text=True,
                                 check=True).stdout
        for name in entries:
            assert re.search(rf"^[0-9a-f]+ T _{name}@4$", symbols, re.M), name
    imported = set(re.findall(r"DLL Name: (\S+)", dll.headers))
    assert not {name for name in imported if re.match(r"(?i)lib", name)}, imported

    # The guardian goes with the service, and the session's autostart (the computer's for every
    # session per machine) and the Start menu entry (with the service's icon) start it.
    files = {row[2].split("|")[-1]: row[1] for row in msi_table(msi, "File")}
    assert files["Vantrel.exe"] == files["VantrelGuardian.exe"] == "Service"
    registry = msi_table(msi, "Registry")
    run_values = [row for row in registry if row[2] == RUN_KEY]
    assert [(row[1], row[3], row[4]) for row in run_values] == [
        (HKLM if per_machine else HKCU, "Vantrel.exe", "[VantrelFolder]VantrelGuardian.exe")]
    assert {row[1] for row in registry if row[2] == "Software\\ZEKT\\Vantrel"} == {HKLM if per_machine else HKCU}
    (shortcut,) = msi_table(msi, "Shortcut")
    assert (shortcut[4], shortcut[8]) == ("[VantrelFolder]VantrelGuardian.exe", "vantrel.ico")
    directories = {row[0]: (row[1], row[2]) for row in msi_table(msi, "Directory")}
    if per_machine:
        program_files = "ProgramFilesFolder" if is_32bit else "ProgramFiles64Folder"
        assert directories["VantrelFolder"] == (program_files, "Vantrel")
        # The event source of the Application log, with the service's message table.
        assert [(row[1], row[3], row[4]) for row in registry if row[2] == EVENT_SOURCE_KEY] == [
            (HKLM, "EventMessageFile", "[VantrelFolder]Vantrel.exe"), (HKLM, "TypesSupported", "#7")]
    else:
        assert directories["VantrelFolder"] == ("UserProgramsFolder", "Vantrel")
        assert directories["UserProgramsFolder"] == ("LocalAppDataFolder", "Programs")
        assert not [row for row in registry if row[2] == EVENT_SOURCE_KEY]


@pytest.mark.parametrize("scope", ["user", "machine"])
def test_msi_tables_keep_the_installer_rules(build, scope):
    folder, _, _, is_32bit = build
    msi = msis_of(folder, "x86" if is_32bit else "x64")[scope]
    version = property_of(msi, "ProductVersion")

    # Apps & features names the folder: ARPINSTALLLOCATION set from it once the folders are resolved.
    actions = {row[0]: row for row in msi_table(msi, "CustomAction")}
    places = {row[0]: int(row[2]) for row in msi_table(msi, "InstallExecuteSequence")}
    (setter,) = [row for row in actions.values() if int(row[1]) & 0x3F == 51 and row[2] == "ARPINSTALLLOCATION"]
    assert setter[3] == "[VantrelFolder]"
    assert places["CostFinalize"] < places[setter[0]] < places["InstallFinalize"]

    # Every folder the MSI makes has its RemoveFile row, so that an uninstall leaves no empty one.
    made = {row[0] for row in msi_table(msi, "Directory") if row[2] not in (".", "SourceDir")}
    removed = {row[3] for row in msi_table(msi, "RemoveFile") if row[2] == "" and int(row[4]) & 2}
    assert made and made <= removed, made - removed

    # This very version is among those replaced (inclusive maximum), so that a rebuild of the same
    # version upgrades in place; a newer one is only detected, to refuse the downgrade.
    upgrades = {row[6]: row for row in msi_table(msi, "Upgrade")}
    _, low, high, _, attributes, _, _ = upgrades["WIX_UPGRADE_DETECTED"]
    assert high == version and int(attributes) & 0x300 == 0x300 and not int(attributes) & 2
    _, low, high, _, attributes, _, _ = upgrades["WIX_DOWNGRADE_DETECTED"]
    assert (low, high) == (version, "") and int(attributes) & 0x102 == 2
    assert {row[0] for row in msi_table(msi, "LaunchCondition")} == {"NOT WIX_DOWNGRADE_DETECTED"}


def test_msi_components_are_distinct_per_architecture_and_scope(build, tmp_path):
    folder, _, _, is_32bit = build
    arch, other_arch = ("x86", "x64") if is_32bit else ("x64", "x86")
    msis = {(arch, scope): path for scope, path in msis_of(folder, arch).items()}
    # The other architecture's, made by the same script from this build's files: the tables are the same.
    for scope in ("user", "machine"):
        out = tmp_path / f"{other_arch}-{scope}.msi"
        subprocess.run(["cmake", f"-DARCH={other_arch}", f"-DSCOPE={scope}", f"-DOUT={out}", "-P",
                        str(folder / "installer" / "msi.cmake")], check=True, capture_output=True, timeout=300)
        msis[(other_arch, scope)] = out
    owners = {}
    for (msi_arch, scope), msi in msis.items():
        for component, guid, _, attributes, *_ in msi_table(msi, "Component"):
            assert bool(int(attributes) & 256) == (msi_arch == "x64"), (msi_arch, component)
            owners.setdefault(guid, []).append((msi_arch, scope, component))
    shared = {guid: users for guid, users in owners.items() if len(users) > 1}
    assert not shared, shared
    assert (property_of(msis[(arch, "user")], "UpgradeCode") != property_of(msis[(arch, "machine")], "UpgradeCode"))


def test_64_bit_executables_unwind_through_every_function_of_ours_and_of_opencv():
    # An entry missing from the unwind table goes unnoticed until an exception passes that function:
    # OpenCV throws for images it cannot take, and the program then crashes in a destructor.
    folder, tools, _, _ = built("windows-x64")
    for exe in sorted((folder / "bin").glob("*.exe")):
        pe = PeFile(exe, tools)
        if "pei-i386" in pe.headers:
            continue  # the 32-bit device host beside the 64-bit service: no unwind table there
        ranges = pe.unwind_ranges()
        starts = [start for start, _ in ranges]
        missing = []
        for address, name in pe.functions().items():
            if not name.startswith(("vantrel::", "cv::")):
                continue
            i = bisect.bisect_right(starts, address) - 1
            if i < 0 or not ranges[i][0] <= address < ranges[i][1]:
                missing.append(name)
        assert not missing, f"{exe.name}: {len(missing)} functions without an unwind entry, e.g. {missing[:3]}"


@pytest.mark.parametrize("name, same_architecture", [("VantrelDeviceHost.exe", True), ("other", False)])
def test_the_device_hosts_are_self_contained_gui_programs_of_their_architectures(build, name, same_architecture):
    # Each build makes its own host and the other architecture's, the 32-bit ones checked here too,
    # where no 32-bit program can run.
    folder, tools, pe_format, is_32bit = build
    if not same_architecture:
        name = "VantrelDeviceHost64.exe" if is_32bit else "VantrelDeviceHost32.exe"
        is_32bit = not is_32bit
        pe_format = "pei-i386" if is_32bit else "pei-x86-64"
        tools = "i686-w64-mingw32" if is_32bit else "x86_64-w64-mingw32"
    path = folder / "bin" / name
    host = PeFile(path, tools)
    assert f"file format {pe_format}" in host.headers
    assert re.search(r"^Subsystem\s+00000002\s+\(Windows GUI\)", host.headers, re.M)
    assert b'requestedExecutionLevel level="asInvoker"' in path.read_bytes()
    imported = set(re.findall(r"DLL Name: (\S+)", host.headers))
    assert not {name for name in imported if re.match(r"(?i)lib|zlib|opencv", name)}, imported
