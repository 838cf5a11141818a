"""The system's log on Windows: what a site's monitoring must see without reading the service's files
goes to the Application event log under the source "Vantrel".

Wine keeps no event log: its ReportEventW hands each event's type and identifier to the debug
channel "advapi" and its text to "eventlog", which is what these tests read from the service's
standard error. That the event viewer of a Windows machine shows the text through the message table
registered by the per-machine MSI is checked as far as Wine can: the table in Vantrel.exe gives each
event identifier its text.
"""
import re
import time

import pytest

from conftest import read_what_is_there

# ReportEventW's call (type, identifier) and then, per text, the text itself.
REPORT = re.compile(r"ReportEventW \([0-9A-Fa-f]+,0x(?P<type>[0-9a-f]{4}),0x[0-9a-f]{4},0x(?P<id>[0-9a-f]{8}),")
TEXT = re.compile(r":eventlog:ReportEventW L\"(?P<text>.*)\"$")
ERROR, WARNING = 1, 2


def events(stderr):
    """The events in Wine's debug output, as (type, identifier, text)."""
    found, pending = [], None
    for line in stderr.splitlines():
        if match := REPORT.search(line):
            pending = (int(match["type"], 16), int(match["id"], 16))
        elif (match := TEXT.search(line)) and pending:
            found.append((*pending, match["text"]))
            pending = None
    return found


@pytest.fixture
def windows_build(build):
    if not build.is_windows:
        pytest.skip("the event log is Windows'; Linux writes the same lines to syslog")
    return build


def test_a_crash_and_a_damaged_settings_file_reach_the_event_log(windows_build, make_service):
    svc = make_service(start=False, env={"WINEDEBUG": "-all,fixme+advapi,warn+eventlog,err+eventlog"})
    # What the crash handler leaves for the next start, and a folder where Vantrel.ini should be.
    (svc.dir / "log").mkdir()
    (svc.dir / "log" / "crash_marker.txt").write_text("PiboSignF.dll+0x1a2b: exception 0xc0000005")
    (svc.dir / "Vantrel.ini").mkdir()
    svc.start()
    assert svc.wait_for_log("the previous run ended by a crash")
    assert svc.wait_for_log("Vantrel.ini cannot be read")
    # Each event follows its log line: Wine's output is read until both are there.
    output, deadline = "", time.monotonic() + 10
    while not {1000, 1002} <= {event for _, event, _ in events(output)} and time.monotonic() < deadline:
        time.sleep(0.1)
        output += read_what_is_there(svc.proc.stderr)
    said = events(output)
    crash = [(kind, text) for kind, event, text in said if event == 1000]
    fault = [(kind, text) for kind, event, text in said if event == 1002]
    assert crash == [(ERROR, "the previous run ended by a crash in PiboSignF.dll+0x1a2b: exception 0xc0000005")]
    assert len(fault) == 1 and fault[0][0] == WARNING and "Vantrel.ini cannot be read" in fault[0][1], said


def test_the_service_holds_the_message_table_the_event_source_names(windows_build):
    for event in (1000, 1001, 1002, 1003):
        service = "Z:" + str(windows_build.dir / "bin" / "Vantrel.exe").replace("/", "\\")
        done = windows_build.wintool("event-message", service, event)
        # The message ends with its line break (which the text-mode output doubles): only "%1" is before it.
        assert (done.returncode, done.stdout.strip()) == (0, "%1"), event
