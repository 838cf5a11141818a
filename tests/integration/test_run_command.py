"""The run command, scripts/run.sh, as the README gives it: it builds what it runs (here the Linux
build under test, configured as that build was, so nothing is rebuilt), starts the service with the
virtual devices, and says where the demo page is and how to stop."""
import os
import queue
import re
import signal
import subprocess
import threading
import time
import urllib.request

import pytest

from conftest import ROOT, wait_for_port, wait_port_free


def cache_value(build_dir, name):
    text = (build_dir / "CMakeCache.txt").read_text()
    found = re.search(rf"^{name}:\w+=(.*)$", text, re.M)
    return found.group(1) if found else ""


def test_run_command_starts_the_service_and_says_where_the_demo_page_is(build):
    if build.is_windows:
        pytest.skip("the run command runs the Linux service")
    env = dict(os.environ, VANTREL_BUILD_DIR_LINUX=str(build.dir), JOBS=os.environ.get("JOBS", "2"),
               VANTREL_SANITIZE=cache_value(build.dir, "VANTREL_SANITIZE"),
               VANTREL_DEBIAN_OPENCV="1" if cache_value(build.dir, "VANTREL_DEBIAN_OPENCV") == "ON" else "0")
    run = subprocess.Popen(["bash", str(ROOT / "scripts" / "run.sh")], cwd=ROOT, env=env, text=True,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           start_new_session=True)
    lines = queue.Queue()
    threading.Thread(target=lambda: [lines.put(line) for line in run.stdout], daemon=True).start()
    said = []
    try:
        deadline = time.monotonic() + 600  # a build of what changed since the build under test
        while not any(line.startswith("stop the service: Ctrl+C") for line in said):
            assert run.poll() is None, "".join(said)
            try:
                said.append(lines.get(timeout=max(0.1, deadline - time.monotonic())))
            except queue.Empty:
                pytest.fail("the run command did not say how to stop:\n" + "".join(said))
        assert "open the demo page: http://127.0.0.1:12001/\n" in said, "".join(said)
        assert wait_for_port(12001, timeout=30), "the service does not listen"
        with urllib.request.urlopen("http://127.0.0.1:12001/", timeout=10) as page:
            assert page.status == 200 and page.headers["Content-Type"].startswith("text/html")
    finally:
        os.killpg(run.pid, signal.SIGTERM)  # what Ctrl+C does
        run.wait(timeout=30)
    assert wait_port_free(12001)
