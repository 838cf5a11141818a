"""The makers' libraries run in device hosts: a library that hangs or crashes inside a call costs
that command, never the service. The page gets the error within the call's deadline + 1 s, every
connection stays, the camera stream goes on, the next command works through a fresh host, and one
log line names the library, the call and the cause."""
import asyncio
import os
import re
import signal
import shutil
import time
from pathlib import Path

import pytest

from camera_control import FRAME, camera_command, frames
from conftest import connect, next_message, recv_json, run
from pad_control import command, pad_control, pad_env, pad_port  # noqa: F401  (pad_port: a fixture)

READ_CARD = '{"method":"PiboReadIDCard","param":""}'
START_SIGN = command("PiboStartSign", "1@2@3@4@5@1@")
DEVICE_ERROR = {"typeName": "Error", "message": "Device connection failed"}
READ_ERROR = {"typeName": "Error", "message": "Failed to read the card"}

# device: (variable prefix, the function that fails, the command, its error, the library, deadline in s)
DEVICES = {
    "pad": ("VANTREL_VIRTUAL_PAD", "PiboStartSign", START_SIGN, DEVICE_ERROR, "PiboSignF", 5),
    "cardreader": ("VANTREL_VIRTUAL_CARD", "CardRead", READ_CARD, READ_ERROR, "termb", 10),
}


def host_pids(svc):
    """The service's device hosts (its children) on Linux."""
    hosts = []
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
            if int(fields[1]) == svc.proc.pid and b"devicehost" in (stat.parent / "cmdline").read_bytes():
                hosts.append(int(stat.parent.name))
        except (OSError, IndexError, ValueError):
            pass
    return hosts


def start_service(make_service, build, tmp_path, env):
    svc = make_service(start=False, env=env)
    shutil.copy2(build.dir / "virtual" / "sample.avi", svc.dir / "sample.avi")
    svc.env["VANTREL_VIRTUAL_CAMERA"] = str(svc.dir / "sample.avi")
    svc.env["XDG_RUNTIME_DIR"] = str(tmp_path)
    return svc.start()


async def streaming_pages():
    pc = await connect("/pc")
    await pc.send(camera_command("PiboOpenCamera"))
    await frames(pc, 2)
    other = await connect("/sign")
    return pc, other


async def next_error(pc, expected, timeout):
    """The arrival time of the given error; other errors (the pad's monitor, say) are skipped."""
    deadline = time.monotonic() + timeout
    while True:
        message, at = await next_message(pc, "Error", timeout=max(0.1, deadline - time.monotonic()))
        if message == expected:
            return at


async def still_served(pc, other):
    """Frames go on and both connections answer."""
    await frames(pc, 3, timeout=10)
    await asyncio.wait_for(await other.ping(), 5)
    await pc.send("still there")
    await next_message(pc, "test", timeout=10)


async def next_command_works(device, pc, pad):
    """The card is read, or a signature made, through a fresh host."""
    if device == "cardreader":
        await pc.send(READ_CARD)
        await next_message(pc, "PiboIDCardInfo", timeout=15)
    else:
        pad.send("clear")
        await pc.send(START_SIGN)
        pad.wait_for_call("PiboStartSign")
        pad.send("sign")
        await next_message(pc, "PiboSignBase64", timeout=10)


def failure_line(svc, library, call, timeout=5.0):
    deadline = time.monotonic() + timeout
    pattern = re.compile(f"^device host: [0-9:]+ {library}: {call} (.*)\r$", re.M)
    while time.monotonic() < deadline:
        found = pattern.findall(svc.log_text())
        if found:
            return found
        time.sleep(0.05)
    raise AssertionError(f"no log line for {library}'s {call}: {svc.log_text()[-1500:]}")


@pytest.mark.parametrize("failure", ["HANG", "CRASH"])
@pytest.mark.parametrize("device", DEVICES)
def test_a_library_that_hangs_or_crashes_costs_one_command(make_service, build, tmp_path, pad_port, device, failure):
    prefix, function, page_command, error, library, deadline = DEVICES[device]
    env = pad_env(tmp_path, pad_port)
    env[f"{prefix}_{failure}_ON"] = f"{function}/once"
    svc = start_service(make_service, build, tmp_path, env)

    async def scenario(pad):
        pc, other = await streaming_pages()
        sent = time.monotonic()
        await pc.send(page_command)
        if failure == "HANG":
            # While the call hangs, the main thread goes on: its ticks still drive the camera.
            while (await next_message(pc, FRAME, timeout=deadline - 1.5))[1] - sent < 1.5:
                pass
        took = await next_error(pc, error, timeout=deadline + 5) - sent
        if failure == "HANG":
            # The card command first opens the reader, which starts its host (under Wine that takes
            # a moment); the read attempt's deadline counts from the attempt.
            before_the_call = 2.0 if device == "cardreader" else 0.0
            assert deadline - 0.5 < took < deadline + 1.0 + before_the_call, took
        else:
            assert took < 3.0, took
        await still_served(pc, other)
        await next_command_works(device, pc, pad)

    with pad_control(pad_port) as pad:
        run(scenario(pad))
    (said,) = failure_line(svc, library, function)
    if failure == "HANG":
        assert re.fullmatch(f"passed its deadline of {deadline * 1000} ms; the host \\(process \\d+\\) ended by "
                            + ("exit code 1" if build.is_windows else r"signal 9 \(SIGKILL\)"), said), said
    else:
        fault = r"exception 0x(c|C)0000005 \(access violation\)" if build.is_windows else "SIGSEGV"
        assert re.fullmatch(f"crashed: [^ ]*{library}[^ ]*\\+0x[0-9a-f]+: {fault} \\(address 0x0\\) during {function}; "
                            "the host \\(process \\d+\\) ended by .*", said), said
    assert svc.proc.poll() is None


def test_a_host_killed_mid_call_costs_one_command(make_service, build, tmp_path):
    if build.is_windows:
        pytest.skip("the host is found among the service's children on Linux")
    svc = start_service(make_service, build, tmp_path, {"VANTREL_VIRTUAL_CARD_HANG_ON": "CardRead/once"})

    async def scenario():
        pc, other = await streaming_pages()
        pad_hosts = set(host_pids(svc))
        await pc.send(READ_CARD)
        deadline = time.monotonic() + 5
        while not set(host_pids(svc)) - pad_hosts:
            assert time.monotonic() < deadline, "no card host started"
            await asyncio.sleep(0.05)
        await asyncio.sleep(0.3)  # inside the hanging read
        (card_host,) = set(host_pids(svc)) - pad_hosts
        os.kill(card_host, signal.SIGKILL)
        killed = time.monotonic()
        assert await next_error(pc, READ_ERROR, timeout=5) - killed < 1.0
        await still_served(pc, other)
        await next_command_works("cardreader", pc, None)

    run(scenario())
    (said,) = failure_line(svc, "termb", "CardRead")
    assert re.fullmatch(r"failed: the host ended; the host \(process \d+\) ended by signal 9 \(SIGKILL\)", said), said


def test_exit_while_a_host_hangs_ends_the_service_and_its_hosts(make_service, build, tmp_path):
    if build.is_windows:
        pytest.skip("the hosts are found among the service's children on Linux")
    svc = start_service(make_service, build, tmp_path, {"VANTREL_VIRTUAL_CARD_HANG_ON": "CardRead"})

    async def hang():
        pc = await connect("/pc")
        await pc.send(READ_CARD)
        deadline = time.monotonic() + 5
        while not host_pids(svc):
            assert time.monotonic() < deadline, "no host started"
            await asyncio.sleep(0.05)
        return host_pids(svc)

    hosts = run(hang())
    svc.stop_asked = True
    asked = time.monotonic()
    svc.proc.send_signal(signal.SIGTERM)
    assert svc.proc.wait(timeout=5) == 0
    while any(Path(f"/proc/{pid}").exists() and "Z" not in Path(f"/proc/{pid}/stat").read_text().split()[2] for pid in hosts):
        assert time.monotonic() - asked < 3, "a host outlived the service"
        time.sleep(0.05)
