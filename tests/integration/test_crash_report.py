"""A library in the service (the web view; the makers' libraries run in device hosts) that crashes in
one of its calls: the service's last line names the fault, the library and its offset and the
command being run, and the next start says how the previous run ended."""
import re

import pytest

from conftest import connect, run
from pad_control import command

CASES = {
    # device: (the variable that makes the virtual library fault, its function, the page's command)
    "webview": ("VANTREL_VIRTUAL_WEBVIEW_CRASH_ON", "wkeCreateWebWindow",
                command("PiboExtendUrl", "http://127.0.0.1:8080/pad.html")),
}


@pytest.mark.parametrize("device", CASES)
def test_a_crash_in_a_device_library_names_the_library_and_the_command(make_service, build, device):
    variable, function, page_command = CASES[device]
    svc = make_service(env={variable: function})
    library = build.libs[device]

    async def crash_it():
        pc = await connect("/pc")
        await pc.send(page_command)
        await pc.wait_closed()  # the service is gone: the connection ends without a close frame

    run(crash_it())
    svc.proc.wait(timeout=30)
    svc.end_expected = True  # crashed on purpose
    fault = "exception 0x(c|C)0000005 \\(access violation\\)" if build.is_windows else "SIGSEGV"
    command_name = page_command.split('"')[3]
    crash_line = re.search(f"crash: [0-9:]+ {fault} in {re.escape(library)}\\+0x[0-9a-f]+ \\(address 0x0\\) "
                           f"during {command_name}( \\(on another thread\\))?\r\n", svc.log_text())
    assert crash_line, svc.log_text()[-2000:]
    if build.is_windows:
        # The minidump for the library maker lies beside the log, and the log names it.
        dumps = list((svc.dir / "log").glob("Vantrel_crash_*.dmp"))
        assert len(dumps) == 1 and dumps[0].stat().st_size > 0
        assert f"minidump: {dumps[0].name}" in svc.log_text()

    again = make_service()  # the same folder and log: the next start of the service
    assert again.dir == svc.dir
    assert again.wait_for_log(f"the previous run ended by a crash in {library}+0x")
    said = again.log_text().split("the previous run ended by a crash in ")[1].split("\r\n")[0]
    assert re.fullmatch(f"{re.escape(library)}\\+0x[0-9a-f]+: {fault} \\(address 0x0\\) during {command_name}( \\(on another thread\\))?", said)
    assert not (again.dir / "log" / "crash_marker.txt").exists()


@pytest.mark.parametrize("how", ["two_threads", "stack_overflow"])
def test_faults_on_two_threads_at_once_and_a_stack_overflow_are_reported_once(make_service, build, how):
    # The web view library (in the service, called on its main thread) faults on two threads of its
    # own at the same moment, or overflows the stack of the thread that called it.
    variable, function, page_command = CASES["webview"]
    svc = make_service(env={variable: function, "VANTREL_VIRTUAL_CRASH_HOW": how})
    library = build.libs["webview"]
    command_name = page_command.split('"')[3]

    async def crash_it():
        pc = await connect("/pc")
        await pc.send(page_command)
        await pc.wait_closed()

    run(crash_it(), timeout=90)
    svc.proc.wait(timeout=60)
    svc.end_expected = True
    if build.is_windows:
        fault = r"exception 0x(c|C)00000(05|FD|fd) \((access violation|stack overflow)\)"
    else:
        fault = "SIGSEGV"
    # One report: its line (on Windows followed by the minidump's).
    crash_lines = re.findall(r"^crash: [0-9:]+ (?!minidump: )(.*)\r$", svc.log_text(), re.M)
    assert len(crash_lines) == 1, svc.log_text()[-2000:]
    assert re.fullmatch(f"{fault} in {re.escape(library)}\\+0x[0-9a-f]+( \\(address 0x[0-9a-f]+\\))? "
                        f"during {command_name}( \\(on another thread\\))?", crash_lines[0]), crash_lines[0]
    marker = svc.dir / "log" / "crash_marker.txt"
    assert marker.exists() and marker.read_text().startswith(library + "+0x"), svc.log_text()[-2000:]
