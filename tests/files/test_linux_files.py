"""The Linux build's shipped files load on the GNU C library 2.28 and later, read from the built files
(objdump -T): no symbol version above GLIBC_2.28, none of the C++ runtime or the unwinder (linked
in), and the desktop libraries not needed at load time (the service loads them when it looks for
monitors)."""
import os
import platform
import re
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
OLDEST_GLIBC = (2, 28)
SHIPPED = ["bin/vantrel", "bin/vantrel-guardian", "bin/vantrel-browser-policies", "bin/vantrel-devicehost", "virtual/libPiboSignF.so", "virtual/libnode.so",
           "virtual/libtermb.so"]


def build_dir():
    path = Path(os.environ.get("VANTREL_BUILD_DIR_LINUX", ROOT / "build/linux"))
    if not (path / "bin" / "vantrel").exists():
        pytest.skip("the Linux build is not built")
    if platform.machine() != "x86_64":
        pytest.skip("only the x86_64 build is linked for older C libraries")
    cache = path / "CMakeCache.txt"
    settings = cache.read_text() if cache.exists() else ""
    if re.search(r"^VANTREL_SANITIZE:\w+=\S", settings, re.M):
        pytest.skip("a sanitized build runs on the build machine alone")
    if re.search(r"^VANTREL_DEBIAN_OPENCV:\w+=(ON|TRUE|1)$", settings, re.M):
        pytest.skip("a build on Debian's shared OpenCV needs the system's C++ runtime")
    return path


def symbol_versions(path):
    """{version name: [symbol, ...]} of the symbols the file takes from other files."""
    table = subprocess.run(["objdump", "-T", str(path)], capture_output=True, text=True, check=True).stdout
    found = {}
    for version, name in re.findall(r"\*UND\*\s+[0-9a-f]+\s+\(?([A-Za-z_]+_[0-9.]+)\)?\s+(\S+)$", table, re.M):
        found.setdefault(version, []).append(name)
    return found


def needed(path):
    headers = subprocess.run(["objdump", "-p", str(path)], capture_output=True, text=True, check=True).stdout
    return re.findall(r"^\s*NEEDED\s+(\S+)$", headers, re.M)


def too_new(versions):
    wrong = {}
    for version, names in versions.items():
        family, _, number = version.rpartition("_")
        if family == "GLIBC" and tuple(int(p) for p in number.split(".")) <= OLDEST_GLIBC:
            continue
        wrong[version] = sorted(names)
    return wrong


@pytest.mark.parametrize("versions, wrong", [
    ({"GLIBC_2.2.5": ["read"], "GLIBC_2.28": ["fcntl64"]}, {}),
    ({"GLIBC_2.29": ["pow"], "GLIBC_2.3.4": ["x"]}, {"GLIBC_2.29": ["pow"]}),
    ({"GLIBCXX_3.4.30": ["a"], "CXXABI_1.3": ["b"], "GCC_3.0": ["c"]},
     {"GLIBCXX_3.4.30": ["a"], "CXXABI_1.3": ["b"], "GCC_3.0": ["c"]}),
])
def test_the_check_reads_versions_as_numbers(versions, wrong):
    assert too_new(versions) == wrong


@pytest.mark.parametrize("name", SHIPPED)
def test_shipped_file_loads_on_the_oldest_c_library(name):
    path = build_dir() / name
    versions = symbol_versions(path)
    assert "GLIBC_2.2.5" in versions, "no symbol versions read"
    assert too_new(versions) == {}
    libraries = needed(path)
    assert not {"libstdc++.so.6", "libgcc_s.so.1"} & set(libraries)
    # The base versions of the thread and loader functions are found in these on an older system.
    assert {"libpthread.so.0", "libdl.so.2"} <= set(libraries)


def test_the_service_loads_without_the_desktop_libraries():
    libraries = needed(build_dir() / "bin" / "vantrel")
    assert [lib for lib in libraries if lib.startswith(("libX", "libgtk", "libwebkit"))] == []
