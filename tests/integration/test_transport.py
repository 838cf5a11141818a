"""The WebSocket transport and the policy responder, against the running service of each build."""
import asyncio
import json
import os
import re
import socket
import struct
import subprocess
import tempfile
import time
from pathlib import Path

import pytest
import websockets

from conftest import WS_URL, connect, recv_json, run, wait_for_port

TEST_REPLY = {"typeName": "test"}


def test_pc_and_sign_pages_talk_and_one_goodbye_ends_both(service):
    async def scenario():
        pc = await connect("/pc?id=1")
        sign = await connect("/sign")
        await pc.send("hello")
        assert await recv_json(pc) == TEST_REPLY
        # The reply to the sign page's text goes to the controlling page.
        await sign.send("PiboCloseCamera")
        assert await recv_json(pc) == TEST_REPLY
        await pc.send("")  # an empty text is a message too
        assert await recv_json(pc) == TEST_REPLY
        await sign.close()
        assert sign.close_code == 1000  # our goodbye was answered
        await asyncio.wait_for(pc.wait_closed(), 10)
    run(scenario())
    log = service.log_text()
    assert re.search(r"^recv message: : \d\d:\d\d:\d\d:\d\d\d hello\r$", log, re.M)
    assert re.search(r"^recv message: : \d\d:\d\d:\d\d:\d\d\d PiboCloseCamera\r$", log, re.M)


def test_no_command_is_lost_however_frames_arrive(service):
    async def scenario():
        pc = await connect("/pc")
        count = 60
        for i in range(count):  # sent back to back, so several share one receive
            await pc.send(f"burst {i}")
        for _ in range(count):
            assert await recv_json(pc) == TEST_REPLY
        # A message far beyond one 1024-byte buffer is read whole.
        big = "x" * 70000
        await pc.send(big)
        assert await recv_json(pc) == TEST_REPLY
        # A message sent in pieces is one message, with a ping between the pieces answered.
        async def pieces():
            yield "frag"
            await pc.ping(b"between")
            yield "mented "
            yield "z" * 100000
        await pc.send(pieces())
        assert await recv_json(pc) == TEST_REPLY
        await pc.send("after")
        assert await recv_json(pc) == TEST_REPLY
        return pc
    run(scenario())
    log = service.log_text()
    for i in range(60):
        assert f" burst {i}\r\n" in log
    # Long messages are logged by their first 256 bytes and their size.
    assert " " + "x" * 256 + " ... (70000 bytes)\r\n" in log
    fragmented = "fragmented " + "z" * 100000
    assert " " + fragmented[:256] + " ... (100011 bytes)\r\n" in log
    assert " frag\r\n" not in log and "between" not in log


@pytest.mark.parametrize("pieces", [1, 3])
def test_oversized_message_is_refused_with_1009_and_logged(service, pieces):
    async def scenario():
        pc = await connect("/pc")
        text = "y" * (300 * 1024)
        size = len(text) // pieces
        await pc.send(text if pieces == 1 else [text[i:i + size] for i in range(0, len(text), size)])
        await asyncio.wait_for(pc.wait_closed(), 10)
        return pc.close_code
    assert run(scenario()) == 1009
    assert service.wait_for_log("refused")


@pytest.mark.parametrize("goodbye", ["\x03?", b"\x03\xe9", "\x03?\x00and more"])
def test_old_pages_goodbye_ends_both_pages(service, goodbye):
    """Old pages say goodbye with a message whose text is 03 3F: also the status 1001 read as text."""
    async def scenario():
        pc = await connect("/pc")
        sign = await connect("/sign")
        await sign.send(goodbye)
        # Taken for a message, it would bring the controlling page the test reply.
        with pytest.raises(websockets.exceptions.ConnectionClosed):
            await asyncio.wait_for(pc.recv(), 10)
        await asyncio.wait_for(sign.wait_closed(), 10)
    run(scenario())
    log = service.log_bytes()  # in the code page of the service's system: GBK under Wine, UTF-8 here
    assert "断开".encode("gbk") in log or "断开".encode() in log


def test_ping_gets_pong(service):
    async def scenario():
        pc = await connect("/pc")
        pong = await pc.ping(b"abc")
        await asyncio.wait_for(pong, 5)
        await pc.send("after ping")
        assert await recv_json(pc) == TEST_REPLY
    run(scenario())
    assert " abc\r\n" not in service.log_text()


def test_silent_connection_does_not_delay_another_handshake(service):
    silent = socket.create_connection(("127.0.0.1", 12001))
    try:
        async def scenario():
            # The silent peer has several seconds before it is dropped; this page must not wait for that.
            pc = await asyncio.wait_for(connect("/pc"), 3)
            await pc.send("hi")
            assert await recv_json(pc) == TEST_REPLY
        run(scenario())
    finally:
        silent.close()


@pytest.mark.parametrize("host,status", [("evil.example:12001", 403), ("127.0.0.1:12001", 101), ("localhost", 101)])
def test_host_header_is_checked(service, host, status):
    request = (f"GET /pc HTTP/1.1\r\nHost: {host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    with socket.create_connection(("127.0.0.1", 12001), timeout=5) as s:
        s.sendall(request.encode())
        response = s.recv(4096).decode()
    assert response.startswith(f"HTTP/1.1 {status} ")
    if status == 101:
        assert "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n" in response


def open_raw(path, headers="Sec-WebSocket-Version: 13\r\n"):
    """An opening request for `path` with `headers`: the socket and the service's answer head."""
    s = socket.create_connection(("127.0.0.1", 12001), timeout=10)
    s.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:12001\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               f"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n{headers}\r\n").encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        chunk = s.recv(4096)
        if not chunk:
            break
        answer += chunk
    return s, answer.decode("latin-1")


def test_another_version_of_the_protocol_gets_426_and_is_logged(service):
    for header, named in [("", "(none)"), ("Sec-WebSocket-Version: 8\r\n", '"8"'),
                          ("Sec-WebSocket-Version: 13, 8\r\n", '"13, 8"')]:
        s, answer = open_raw("/pc", header)
        with s:
            assert answer.startswith("HTTP/1.1 426 Upgrade Required\r\n"), header
            assert "\r\nSec-WebSocket-Version: 13\r\n" in answer
            assert s.recv(4096) == b""  # and closed
        assert service.wait_for_log(f"refused an opening request (426): a request for WebSocket version {named}: "
                                    "the service speaks 13")
    s, answer = open_raw("/pc")
    with s:
        assert answer.startswith("HTTP/1.1 101 ")
    assert "admitted" in service.log_text()


def test_the_obsolete_origin_header_is_judged_as_the_pages_origin(make_service):
    svc = make_service(start=False)
    (svc.dir / "Vantrel.ini").write_text("[Origins]\nothers=deny\nallow=https://counter.example\n")
    svc.start()
    for origin, status in [("https://evil.example", 403), ("https://counter.example", 101)]:
        s, answer = open_raw("/pc", f"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Origin: {origin}\r\n")
        s.close()
        assert answer.startswith(f"HTTP/1.1 {status} "), origin
    log = svc.log_text()
    assert "refused https://evil.example: others=deny" in log
    assert "admitted https://counter.example as /pc" in log
    assert "a program (no Origin)" not in log


@pytest.mark.parametrize("ending", ["closed", "reset"])
def test_a_pc_page_gone_without_a_goodbye_lets_no_sign_page_of_its_origin_in(make_service, ending):
    svc = make_service(start=False)
    (svc.dir / "Vantrel.ini").write_text("[Origins]\nothers=deny\n")
    answers = svc.dir / "Vantrel.origins"
    answers.write_text("https://counter.example allow\n")
    svc.start()
    counter = "Sec-WebSocket-Version: 13\r\nOrigin: https://counter.example\r\n"
    pc, answer = open_raw("/pc", counter)
    assert answer.startswith("HTTP/1.1 101 ")
    answers.write_text("")  # forgotten: only the connected "/pc" page lets its "/sign" page in now
    sign, answer = open_raw("/sign", counter)
    assert answer.startswith("HTTP/1.1 101 ")
    sign.close()  # without a goodbye: the session stays
    if ending == "reset":
        pc.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    pc.close()
    deadline = time.monotonic() + 10
    while True:
        sign, answer = open_raw("/sign", counter)
        sign.close()
        if answer.startswith("HTTP/1.1 403 "):
            break
        assert time.monotonic() < deadline, "the ended /pc page still lets its /sign page in"
    assert svc.wait_for_log("refused https://counter.example: others=deny")


def test_policy_request_gets_exactly_90_bytes_and_is_closed(service):
    assert wait_for_port(843)  # its own listener, opened just after the WebSocket one
    with socket.create_connection(("127.0.0.1", 843), timeout=5) as s:
        s.sendall(b"junk before <policy-file-request/>\0")
        reply = b""
        while True:
            chunk = s.recv(4096)
            if not chunk:
                break
            reply += chunk
    assert len(reply) == 90
    assert reply == (b'<cross-domain-policy> <allow-access-from domain="*" to-ports="*"/>'
                     b'</cross-domain-policy> \0')
    with socket.create_connection(("127.0.0.1", 843), timeout=10) as s:
        s.sendall(b"GET / HTTP/1.1\r\n\r\n")
        assert s.recv(4096) == b""  # no reply; closed once the peer has gone quiet


def test_chromium_page_gets_the_test_reply(make_service, tmp_path):
    chromium = Path("/usr/bin/chromium")
    if not chromium.exists():
        pytest.skip("chromium is not installed")
    # A page opened from a file has the origin "null", which only the administrator can let in.
    service = make_service(start=False)
    (service.dir / "Vantrel.ini").write_text("[Origins]\nallow=null\n")
    service.start()
    page = Path(__file__).parent / "pages" / "echo_test.html"
    browser = subprocess.Popen(
        [str(chromium), "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         f"--user-data-dir={tmp_path / 'profile'}", page.as_uri()],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        assert service.wait_for_log(" hello from chromium\r\n", timeout=60)
        assert service.wait_for_log('{"pageSaw":"{\\"typeName\\":\\"test\\"}"}', timeout=30)
    finally:
        browser.kill()
        browser.wait()


def test_a_silent_connection_waits_for_the_browsers_question_and_is_answered(service):
    """A browser opens the connection, then asks its user whether the page may reach this computer
    and sends the request only after Allow: silence has minutes, a request once started 5 s (the
    limits themselves are tested in process with short ones)."""
    request = (b"GET /pc HTTP/1.1\r\nHost: 127.0.0.1:12001\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    silent = socket.create_connection(("127.0.0.1", 12001), timeout=10)
    started = socket.create_connection(("127.0.0.1", 12001), timeout=10)
    left = socket.create_connection(("127.0.0.1", 12001), timeout=10)
    try:
        started.sendall(request[:20])
        left.close()  # what a browser does with the connection it held when the user blocks the page
        assert service.wait_for_log("a connection ended without a request: closed by the other side")
        assert service.wait_for_log("a connection ended without a request: the request did not arrive whole in time",
                                    timeout=15)
        assert started.recv(16) == b""
        # Still silent past the 5 s a started request has: the connection is kept and answered.
        silent.sendall(request)
        assert silent.recv(4096).startswith(b"HTTP/1.1 101 Switching Protocols\r\n")
        assert service.wait_for_log("admitted a program (no Origin) as /pc")
    finally:
        for s in (silent, started):
            s.close()


def test_a_malformed_or_repeated_handshake_is_answered_400_with_its_cause(service):
    for headers, cause in [("Sec-WebSocket-Version: 13\r\nHost: evil.example\r\n",
                            "the Host header is given more than once"),
                           ("Sec-WebSocket-Version: 13\r\nOrigin: null\r\nOrigin: https://evil.example\r\n",
                            "the Origin header is given more than once")]:
        s, answer = open_raw("/pc", headers)
        with s:
            assert answer.startswith("HTTP/1.1 400 Bad Request\r\n"), headers
        assert service.wait_for_log(f"refused an opening request (400): {cause}")


# A client of another user: run with setpriv, it prints what the service answered (nothing when the
# connection was closed unanswered).
OTHER_USER_CLIENT = r"""
import socket, sys
port, request = int(sys.argv[1]), sys.argv[2].encode("latin-1")
if port == 843:
    request += b"\0"  # as plug-ins end it; no argument can hold it
with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
    s.sendall(request)
    answer = b""
    while b"\r\n\r\n" not in answer and (chunk := s.recv(4096)):
        answer += chunk
print(answer.decode("latin-1").split("\r\n")[0])
"""
UPGRADE = ("GET /pc HTTP/1.1\r\nHost: 127.0.0.1:12001\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
VERSION_DOCUMENT = "GET /version.json HTTP/1.1\r\nHost: 127.0.0.1:12001\r\n\r\n"


def answer_to(port, request, uid=None):
    """The first line of the service's answer to `request` on `port`, sent as `uid` (or as this user)."""
    prefix = [] if uid is None else ["setpriv", f"--reuid={uid}", f"--regid={uid}", "--clear-groups"]
    done = subprocess.run([*prefix, "/usr/bin/python3", "-c", OTHER_USER_CLIENT, str(port), request],
                          capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


@pytest.mark.parametrize("setting", [None, "refuse", "allow"])
def test_programs_of_another_user_are_refused_unless_the_site_allows_them(build, make_service, setting):
    if build.is_windows:
        pytest.skip("Wine's table of connections names no owner; the Windows check is for Windows itself")
    if os.geteuid() != 0:
        pytest.skip("another user's client needs root to start")
    svc = make_service(start=False)
    if setting:
        (svc.dir / "Vantrel.ini").write_text(f"[Security]\nother_users={setting}\n")
    svc.start()
    refused = setting != "allow"
    assert answer_to(12001, UPGRADE, uid=65534) == ("HTTP/1.1 403 Forbidden" if refused else "HTTP/1.1 101 Switching Protocols")
    assert answer_to(12001, VERSION_DOCUMENT, uid=65534) == ("HTTP/1.1 403 Forbidden" if refused else "HTTP/1.1 200 OK")
    # The policy port closes another user's request unanswered.
    assert wait_for_port(843)
    policy = answer_to(843, "<policy-file-request/>", uid=65534)
    assert (policy == "") == refused
    # The service's own user is served whatever the setting.
    assert answer_to(12001, UPGRADE) == "HTTP/1.1 101 Switching Protocols"
    refusal = "a program of another user (uid 65534) was refused"
    if refused:
        assert svc.wait_for_log(refusal)
        assert svc.log_text().count(refusal) == 1  # the repeats are counted, once a minute
    else:
        assert refusal not in svc.log_text()
    assert "section [Security] is not known" not in svc.log_text()


POLICY_REPLY = b'<cross-domain-policy> <allow-access-from domain="*" to-ports="*"/></cross-domain-policy> \0'


def ask_for_policy():
    with socket.create_connection(("127.0.0.1", 843), timeout=5) as s:
        s.sendall(b"<policy-file-request/>\0")
        reply = b""
        while chunk := s.recv(4096):
            reply += chunk
    return reply


@pytest.mark.parametrize("port, lost", [(12001, "no page can connect"), (843, "the cross-domain policy is not served")])
def test_a_taken_port_is_named_once_tried_again_and_served_once_free(build, make_service, port, lost):
    """Another program on a port of the service: the log says once why the service cannot listen and
    who holds it; the service tries again every 2 s and answers once the port is free."""
    if build.is_windows:
        holder = subprocess.Popen([build.wine, str(build.dir / "tools" / "wintool.exe"), "hold-port", str(port), "60"],
                                  stdout=subprocess.PIPE, text=True, env=build.wine_env())
        holder.stdout.readline()  # its process id, once it listens
    else:
        holder = socket.socket()
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # past the last test's closed connections
        holder.bind(("127.0.0.1", port))
        holder.listen()
        holder_pid, holder_name = os.getpid(), Path(f"/proc/{os.getpid()}/comm").read_text().strip()
    problem = f"port {port} cannot be opened"
    try:
        assert wait_for_port(port)
        svc = make_service(start=False).start(wait=False)
        assert svc.wait_for_log(f"{problem}: address in use", timeout=30), svc.log_text()
        line = next(l for l in svc.log_text().splitlines() if problem in l)
        if build.is_windows:
            # Wine's TCP table names no owning process (Windows itself does), so the holder is left out.
            assert line.endswith(f"address in use; {lost}; trying again every 2 s"), line
        else:
            assert line.endswith(f"address in use (held by process {holder_pid}, {holder_name}); {lost}; "
                                 "trying again every 2 s"), line
        # The holder keeps the port over a few of the service's tries; no try is logged again.
        time.sleep(5)
    finally:
        if build.is_windows:
            holder.kill()
            holder.wait()
        else:
            holder.close()
    assert svc.wait_for_log(f"port {port} is open now, after", timeout=30), svc.log_text()
    if port == 843:
        assert ask_for_policy() == POLICY_REPLY
    else:
        async def scenario():
            pc = await connect("/pc")
            await pc.send("hello")
            assert await recv_json(pc) == TEST_REPLY
        run(scenario())
    assert svc.log_text().count(problem) == 1, svc.log_text()
