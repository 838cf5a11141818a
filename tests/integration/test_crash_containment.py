"""A service that crashes during a test fails that test alone: the harness says how it ended, and
nothing it held (a port, a process, Wine's crash debugger) reaches the test after it."""
import signal

from conftest import SERVICE_PORTS, connect, free_service_ports, recv_json, run, wait_port_free


def test_a_crashed_service_is_reported_and_leaves_nothing_behind(make_service, build):
    svc = make_service()
    if build.is_windows:
        # A thread that starts at address 0, as a broken thread start or a device library's fault
        # would crash it (Wine takes a SIGSEGV sent from outside for no fault of the program's).
        assert build.wintool("crash-service").returncode == 0
    else:
        svc.proc.send_signal(signal.SIGSEGV)
    svc.proc.wait(timeout=30)
    assert svc.ended_by_itself()
    report = svc.end_report()
    if build.is_windows:
        assert "exit code 5 " in report and "Unhandled" in report, report
    else:
        assert "SIGSEGV" in report, report
    svc.end_expected = True  # this test crashed it on purpose

    assert free_service_ports(build) == {}
    assert all(wait_port_free(port) for port in SERVICE_PORTS)

    async def served_again():
        pc = await connect("/pc")
        await pc.send("after the crash")
        assert await recv_json(pc) == {"typeName": "test"}
    make_service(subdir="again")
    run(served_again())
