"""The transport under crowds, floods, departed pages and frames against the WebSocket rules,
against the running service of each build."""
import asyncio
import base64
import os
import resource
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
from pathlib import Path

import pytest
import websockets

from camera_control import camera_command, frames, start_camera_service, stream_within
from card_control import reader_env
from conftest import connect, free_port, next_message, run, wait_for_port

READ_CARD = '{"method":"PiboReadIDCard","param":""}'
TEST_REPLY = "test"


@pytest.fixture(autouse=True)
def enough_file_handles():
    """The crowds below need about 900 sockets in this process."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = 4096 if hard == resource.RLIM_INFINITY else min(4096, hard)
    if soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
    yield
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


async def open_raw(count, port=12001):
    """`count` plain TCP connections that send nothing."""
    return [await asyncio.open_connection("127.0.0.1", port) for _ in range(count)]


def close_raw(connections):
    for _, writer in connections:
        writer.transport.abort()


async def dribble(connections, text=b"GET /pc HTTP/1.1\r\nHost: 127.0.0.1\r\n", every=0.5):
    """Sends `text` one byte at a time to every connection, one byte each `every` seconds."""
    for byte in text:
        for _, writer in connections:
            if not writer.is_closing():
                writer.write(bytes([byte]))
        await asyncio.sleep(every)


async def expect_test_reply(ws, timeout=10.0):
    await next_message(ws, TEST_REPLY, timeout)


def test_a_crowd_of_silent_slow_and_idle_clients_locks_no_page_out(make_service, tmp_path):
    service = start_camera_service(make_service, tmp_path)

    async def scenario():
        idle = [await asyncio.wait_for(connect("/idle"), 5) for _ in range(128)]
        silent = await open_raw(500)
        slow = await open_raw(100)
        slow_task = asyncio.ensure_future(dribble(slow))
        try:
            pc = await asyncio.wait_for(connect("/pc"), 5)
            sign = await asyncio.wait_for(connect("/sign"), 5)
            await pc.send("hello from the fresh page")
            await expect_test_reply(pc)
            await pc.send(camera_command("PiboOpenCamera"))
            await frames(pc, 3)
            # At the bound the newest pages won: the oldest idle clients made room.
            await asyncio.wait_for(idle[0].wait_closed(), 5)
            assert idle[0].close_code == 1008
            assert idle[-1].open
            # The crowd goes and comes back; fresh pages still get in (how long a silent connection
            # may wait is tested in process, with short limits).
            close_raw(silent)
            silent = await open_raw(500)
            for round_ in range(3):
                page = await asyncio.wait_for(connect(f"/sign?round={round_}"), 5)
                await page.send(f"round {round_}")
                await expect_test_reply(pc)  # replies go to the controlling page, which still streams
                assert len(await stream_within(pc, 0.5)) >= 2
            assert pc.open and sign.open
        finally:
            slow_task.cancel()
            close_raw(silent)
            close_raw(slow)
            for ws in idle:
                ws.transport.abort()

    run(scenario(), timeout=120)
    assert service.wait_for_log("(1008)")


def test_the_policy_port_answers_under_200_silent_connections(service):
    assert wait_for_port(843)
    silent = [socket.create_connection(("127.0.0.1", 843)) for _ in range(200)]
    try:
        for _ in range(25):
            with socket.create_connection(("127.0.0.1", 843), timeout=5) as s:
                s.sendall(b"<policy-file-request/>\0")
                reply = b""
                while chunk := s.recv(4096):
                    reply += chunk
            assert len(reply) == 90 and reply.endswith(b"\0")
    finally:
        for s in silent:
            s.close()


def camera_and_card_service(make_service):
    """A service whose camera plays the clip and whose card reader waits for a card that never comes."""
    svc = make_service(start=False, env=reader_env(free_port(), "card off"))
    shutil.copy2(svc.build.dir / "virtual" / "sample.avi", svc.dir / "sample.avi")
    svc.env["VANTREL_VIRTUAL_CAMERA"] = str(svc.dir / "sample.avi")
    return svc.start()


@pytest.mark.parametrize("leave", ["dropped connection", "close frame"])
def test_commands_queued_by_a_page_that_left_never_touch_a_later_pages_stream(make_service, leave):
    service = camera_and_card_service(make_service)

    async def scenario():
        old = await connect("/pc")
        await old.send(READ_CARD)  # waits for a card
        for _ in range(10):
            await old.send(camera_command("PiboCloseCamera"))
        if leave == "dropped connection":
            # The later page comes while the old one still waits, and streams; then the old one goes.
            new = await connect("/pc")
            await new.send(camera_command("PiboOpenCamera"))
            await frames(new, 3)
            old.transport.abort()
        else:
            # The old page says goodbye and, before it has been answered, a later page comes.
            old.close_timeout = 5
            goodbye = asyncio.ensure_future(old.close())
            new = await connect("/pc")
            await new.send(camera_command("PiboOpenCamera"))
            await frames(new, 3)
            await goodbye
        # The old page's card wait has ended; what it queued is dropped, and its goodbye closes only
        # what was there before it left.
        got = await stream_within(new, 3.0)
        assert len(got) >= 10, len(got)
        assert new.open

    run(scenario(), timeout=60)
    assert service.wait_for_log("of a page that had left were dropped")


@pytest.fixture
def two_busy_cores():
    """Two processes that keep the machine's cores busy while the test runs, as on a loaded
    counter PC: the handshake threads of a burst then start while others are still ending."""
    spin = "import time\nend = time.monotonic() + 600\nwhile time.monotonic() < end: pass"
    busy = [subprocess.Popen([sys.executable, "-c", spin]) for _ in range(2)]
    yield
    for process in busy:
        process.kill()
        process.wait()


def test_200_quick_pc_reconnects_are_all_served(two_busy_cores, service):
    async def scenario():
        served = 0
        for batch in range(4):
            pages = await asyncio.gather(*(asyncio.wait_for(connect(f"/pc?n={batch}-{i}"), 10) for i in range(50)))
            served += len(pages)
            for page in pages:
                page.transport.abort()
        last = await connect("/pc")
        await last.send("after the reconnects")
        await expect_test_reply(last)
        return served

    assert run(scenario(), timeout=120) == 200


# The bytes of a masked frame: first byte, payload, and a length byte as the payload's unless given.
def frame(first, payload=b"", masked=True, length=None):
    key = b"\x11\x22\x33\x44"
    size = len(payload) if length is None else length
    head = bytes([first])
    if size <= 125:
        head += bytes([(0x80 if masked else 0) | size])
    else:
        head += bytes([(0x80 if masked else 0) | 126]) + struct.pack(">H", size)
    if not masked:
        return head + payload
    return head + key + bytes(b ^ key[i % 4] for i, b in enumerate(payload))


def close_payload(code, reason=b""):
    return struct.pack(">H", code) + reason


RFC_CASES = [
    ("RSV1 without an extension", frame(0xC1, b"hello"), 1002),
    ("RSV3 without an extension", frame(0x91, b"hello"), 1002),
    ("reserved data opcode 3", frame(0x83, b"hello"), 1002),
    ("reserved control opcode B", frame(0x8B, b"hello"), 1002),
    ("unmasked text", frame(0x81, b"hello", masked=False), 1002),
    ("ping of 126 bytes", frame(0x89, b"p" * 126), 1002),
    ("fragmented ping", frame(0x09, b"ping"), 1002),
    ("continuation without a start", frame(0x80, b"lone"), 1002),
    ("new text inside a fragmented one", frame(0x01, b"ab") + frame(0x81, b"cd"), 1002),
    ("invalid UTF-8 text", frame(0x81, b"\xff\xfe"), 1007),
    ("invalid UTF-8 across pieces", frame(0x01, b"ok \xe4") + frame(0x80, b"\x41"), 1007),
    ("1-byte close payload", frame(0x88, b"\x03"), 1002),
    ("close 1000", frame(0x88, close_payload(1000)), 1000),
    ("close 1001", frame(0x88, close_payload(1001, b"bye")), 1001),
    ("close 3000", frame(0x88, close_payload(3000)), 3000),
    ("close 4999", frame(0x88, close_payload(4999)), 4999),
    ("empty close", frame(0x88), 1000),
    ("close 0", frame(0x88, close_payload(0)), 1002),
    ("close 1005", frame(0x88, close_payload(1005)), 1002),
    ("close 1006", frame(0x88, close_payload(1006)), 1002),
    ("close 1015", frame(0x88, close_payload(1015)), 1002),
    ("close 65535", frame(0x88, close_payload(65535)), 1002),
    ("close reason not UTF-8", frame(0x88, close_payload(1000, b"\xc0\x80")), 1007),
]


def handshake(path="/pc"):
    s = socket.create_connection(("127.0.0.1", 12001), timeout=10)
    key = base64.b64encode(os.urandom(16)).decode()
    s.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:12001\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
    response = b""
    while b"\r\n\r\n" not in response:
        chunk = s.recv(4096)
        assert chunk, "closed during the handshake"
        response += chunk
    assert response.startswith(b"HTTP/1.1 101 ")
    return s, response.split(b"\r\n\r\n", 1)[1]


def close_code_after(s, pending):
    """Reads the service's frames until its close frame; returns that frame's status code."""
    data = pending
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        while len(data) >= 2:
            size = data[1] & 0x7F
            at = 2
            if size == 126:
                if len(data) < 4:
                    break
                size, at = struct.unpack(">H", data[2:4])[0], 4
            elif size == 127:
                if len(data) < 10:
                    break
                size, at = struct.unpack(">Q", data[2:10])[0], 10
            if len(data) < at + size:
                break
            opcode, payload, data = data[0] & 0x0F, data[at:at + size], data[at + size:]
            if opcode == 0x8:
                return struct.unpack(">H", payload)[0]
        chunk = s.recv(65536)
        if not chunk:
            return None
        data += chunk
    return None


def test_frames_against_the_rules_close_with_the_rfc_codes(service):
    results = {}
    for name, data, _ in RFC_CASES:
        s, pending = handshake()
        try:
            s.sendall(data)
            results[name] = close_code_after(s, pending)
        finally:
            s.close()
    assert results == {name: code for name, _, code in RFC_CASES}
    log = service.log_text()
    assert "(1002)" in log and "(1007)" in log


def test_a_request_of_exactly_16_kib_is_taken_and_one_byte_more_is_not(service):
    def request_of(size):
        head = "GET /idle HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" \
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nX-Pad: "
        return (head + "p" * (size - len(head) - 4) + "\r\n\r\n").encode()

    for size, answered in ((16 * 1024, True), (16 * 1024 + 1, False)):
        with socket.create_connection(("127.0.0.1", 12001), timeout=10) as s:
            s.sendall(request_of(size))
            try:
                reply = s.recv(4096)
            except ConnectionResetError:
                reply = b""
            assert reply.startswith(b"HTTP/1.1 101 ") == answered, size


def xorg_pid_of_display():
    """The X server of this test run's display, which these tests may pause."""
    if os.environ.get("VANTREL_XORG_PID"):
        return int(os.environ["VANTREL_XORG_PID"])
    display = os.environ.get("DISPLAY", "")
    for proc in Path("/proc").iterdir():
        if not proc.name.isdigit():
            continue
        try:
            args = (proc / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if args and args[0].endswith(b"Xorg") and display.encode() in args[1:2]:
            return int(proc.name)
    return None


def test_a_paused_x_server_does_not_delay_a_second_pages_handshake(make_service, build):
    if build.is_windows:
        pytest.skip("the X server matters to the Linux build only")
    pid = xorg_pid_of_display()
    if pid is None:
        pytest.skip("no X server of this run to pause")
    service = make_service()

    async def scenario():
        first = await connect("/pc")
        await first.send("before the pause")
        await expect_test_reply(first)
        os.kill(pid, signal.SIGSTOP)
        try:
            started = time.monotonic()
            second = await asyncio.wait_for(connect("/pc"), 5)
            sign = await asyncio.wait_for(connect("/sign"), 5)
            handshakes = time.monotonic() - started
            # The page's own hook waits a few seconds at most for the display; then its commands run.
            await second.send("during the pause")
            await expect_test_reply(second, timeout=10)
            assert sign.open
            return handshakes
        finally:
            os.kill(pid, signal.SIGCONT)

    assert run(scenario(), timeout=60) < 1.0
    assert service.wait_for_log("did not list its monitors in time")
