"""The browser policies tool beside the service (tools/browser_policies): Vantrel.ini's allow list as
LoopbackNetworkAllowedForUrls for Chrome, Edge and Chromium, a .reg file for Windows (imported here
with Wine's reg) and JSON files for Linux. tests/integration/test_web_kit.py lays its JSON before
Chromium in a namespace of the test's own."""
import json
import subprocess

SETTINGS = """[Origins]
allow=https://counter.bank.example, https://*.branch.bank.example:8443 null
allow=https://counter.bank.example http://intranet.bank.example
deny=http://ads.example
"""
PATTERNS = ["https://counter.bank.example", "https://[*.]branch.bank.example:8443"]
WINDOWS_KEYS = [r"HKLM\SOFTWARE\Policies\Google\Chrome", r"HKLM\SOFTWARE\Policies\Microsoft\Edge",
                r"HKLM\SOFTWARE\Policies\Chromium"]
LINUX_FILES = ["etc/chromium/policies/managed/vantrel.json", "etc/opt/chrome/policies/managed/vantrel.json",
               "etc/opt/edge/policies/managed/vantrel.json"]


def tool_path(build):
    return build.dir / "bin" / ("VantrelBrowserPolicies.exe" if build.is_windows else "vantrel-browser-policies")


def run_tool(build, *arguments):
    if build.is_windows:
        run = build.wine_run(tool_path(build), *arguments)
    else:
        run = subprocess.run([str(tool_path(build)), *arguments], capture_output=True, text=True, timeout=30)
    return run.returncode, run.stdout + run.stderr


def make_policies(build, settings, out):
    """Runs the tool of `build` on a Vantrel.ini of `settings`; returns its exit code and output."""
    ini = out.parent / "Vantrel.ini"
    ini.write_text(settings, encoding="utf-8")
    # Wine maps the Linux root as Z:, so the paths stay as they are with that drive in front.
    drive = "Z:" if build.is_windows else ""
    return run_tool(build, drive + str(ini), drive + str(out))


def test_the_allow_list_becomes_each_browsers_policy(build, tmp_path):
    out = tmp_path / "policies"
    code, output = make_policies(build, SETTINGS, out)
    assert code == 0, output
    # An http page is left out, with the reason: no policy lets it in.
    assert "left out http://intranet.bank.example: no browser policy lets a page served over http" in output
    for name in LINUX_FILES:
        assert json.loads((out / name).read_text()) == {"LoopbackNetworkAllowedForUrls": PATTERNS}, name
    reg = (out / "windows" / "vantrel-browser-policies.reg").read_bytes()
    assert reg.startswith(b"\xff\xfe")
    text = reg.decode("utf-16")
    assert text.startswith("Windows Registry Editor Version 5.00\r\n")
    assert text.count('"1"="https://counter.bank.example"\r\n') == 3
    if build.is_windows:
        imported = build.wine_run("reg", "import", "Z:" + str(out / "windows" / "vantrel-browser-policies.reg"))
        assert imported.returncode == 0, imported.stdout + imported.stderr
        for key in WINDOWS_KEYS:
            query = build.wine_run("reg", "query", key + r"\LoopbackNetworkAllowedForUrls")
            values = [line.split()[-1] for line in query.stdout.splitlines() if "REG_SZ" in line]
            assert values == PATTERNS, (key, query.stdout)


def test_an_allow_list_no_policy_can_name_writes_nothing(build, tmp_path):
    out = tmp_path / "policies"
    code, output = make_policies(build, "[Origins]\nallow=null\nothers=allow\n", out)
    assert code == 1 and "nothing written" in output
    assert not out.exists()


def test_help_prints_the_usage_and_an_unknown_option_is_not_taken_for_a_file(build, tmp_path):
    code, output = run_tool(build, "--help")
    assert code == 0 and output.startswith("usage: ") and "LoopbackNetworkAllowedForUrls" in output, output
    code, output = run_tool(build, "--out", str(tmp_path))
    assert code == 2 and "unknown option --out" in output and "cannot be read" not in output, output
