"""The web client's npm package (installer/npm, target `npm_package` of the Linux build): named with
the project's version, it installs as a page's bundler would take it and brings the client and its
types as they are in web/."""
import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("VANTREL_BUILD_DIR_LINUX", ROOT / "build" / "linux"))


def project_version():
    return re.search(r"project\(Vantrel VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text()).group(1)


def test_the_package_installs_and_brings_the_client_with_its_types(tmp_path):
    package = BUILD / f"vantrel-{project_version()}.tgz"
    if not shutil.which("npm"):
        pytest.skip("npm is not installed")
    assert package.exists(), f"{package} was not built"
    app = tmp_path / "app"
    app.mkdir()
    (app / "package.json").write_text('{"name": "counter", "private": true, "type": "module"}')
    subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--offline", str(package)], cwd=app, check=True,
                   capture_output=True, timeout=120)
    installed = app / "node_modules" / "vantrel"
    assert json.loads((installed / "package.json").read_text())["version"] == project_version()
    for name in ("vantrel.js", "vantrel.d.ts"):
        assert (installed / name).read_bytes() == (ROOT / "web" / name).read_bytes(), name
    probe = "import('vantrel').then((m) => console.log(Object.keys(m).sort().join(' ')))"
    exports = subprocess.run(["node", "--input-type=module", "-e", probe], cwd=app, capture_output=True, text=True,
                             check=True, timeout=60).stdout.split()
    for name in ("connect", "version", "versionAtLeast", "BlockReasons", "VantrelClient"):
        assert name in exports
