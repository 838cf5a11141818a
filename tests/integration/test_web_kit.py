"""The web developer's kit the service serves over plain HTTP on its WebSocket port, and the demo
page used in headless Chromium against the virtual devices (tests/web/demo_in_chromium.mjs)."""
import json
import os
import re
import shutil
import socket
import subprocess
from pathlib import Path

import pytest

import asyncio

import websockets

from card_control import SAMPLE_CARD, reader_env
from conftest import ROOT, WS_URL, connect, free_port, next_message, recv_json, run
from pad_control import command, pad_control, pad_env, pad_port, two_monitors, webview_calls  # noqa: F401 (fixtures)

WEB = ROOT / "web"
WEB_TESTS = ROOT / "tests" / "web"
CHROMIUM = Path(os.environ.get("VANTREL_CHROMIUM", "/usr/bin/chromium"))


def exchange(request, timeout=10):
    """Sends raw request bytes and reads until the service closes the connection."""
    with socket.create_connection(("127.0.0.1", 12001), timeout=timeout) as s:
        s.sendall(request)
        reply = b""
        while chunk := s.recv(65536):
            reply += chunk
    return reply


def parse(reply):
    head, _, body = reply.partition(b"\r\n\r\n")
    lines = head.decode("ascii").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return lines[0], headers, body


def get(target, method="GET", host="127.0.0.1:12001", extra=""):
    return parse(exchange(f"{method} {target} HTTP/1.1\r\nHost: {host}\r\n{extra}\r\n".encode()))


FILES = [
    ("/", "index.html", "text/html; charset=utf-8"),
    ("/demo.js", "demo.js", "text/javascript; charset=utf-8"),
    ("/demo.css", "demo.css", "text/css; charset=utf-8"),
    ("/vantrel.js", "vantrel.js", "text/javascript; charset=utf-8"),
    ("/vantrel.d.ts", "vantrel.d.ts", "application/typescript; charset=utf-8"),
    ("/sign.html", "sign.html", "text/html; charset=utf-8"),
    ("/sign.js", "sign.js", "text/javascript; charset=utf-8"),
    ("/sign.css", "sign.css", "text/css; charset=utf-8"),
]


def assert_not_frameable(headers):
    assert headers["x-frame-options"] == "DENY"
    assert "frame-ancestors 'none'" in headers["content-security-policy"]
    assert headers["connection"] == "close"


def test_the_kit_is_served_as_built_in_files(service):
    for target, name, content_type in FILES:
        status, headers, body = get(target)
        assert status == "HTTP/1.1 200 OK", target
        assert headers["content-type"] == content_type, target
        assert body == (WEB / name).read_bytes(), f"{target} differs from web/{name}"
        assert int(headers["content-length"]) == len(body)
        assert_not_frameable(headers)
        # Pages of other origins may import the client and fetch its types; nothing else.
        shared = name.startswith("vantrel.")
        assert (headers.get("access-control-allow-origin") == "*") == shared, target
    # A query does not change the file; HEAD gives GET's headers and no body.
    assert get("/vantrel.js?v=2")[2] == (WEB / "vantrel.js").read_bytes()
    status, headers, body = get("/", method="HEAD")
    assert status == "HTTP/1.1 200 OK" and body == b""
    assert int(headers["content-length"]) == len((WEB / "index.html").read_bytes())


@pytest.mark.parametrize("request_bytes,status", [
    (b"GET /missing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "404 Not Found"),
    (b"GET /../CMakeLists.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "404 Not Found"),
    (b"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "404 Not Found"),
    (b"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", "405 Method Not Allowed"),
    (b"GET / HTTP/1.1\r\nHost: evil.example:12001\r\n\r\n", "403 Forbidden"),
    (b"GET / HTTP/1.1\r\n\r\n", "403 Forbidden"),
    (b"GET / HTTP/1.0\r\nHost: localhost:12001\r\n\r\n", "200 OK"),
    (b"GET /pc HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: h2c\r\n\r\n", "404 Not Found"),
    (b"GET / HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"),
    (b"GET  / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"),
    (b"get / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"),
    (b"GET http://127.0.0.1:12001/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "400 Bad Request"),
])
def test_other_requests_get_a_clear_status_and_the_same_guards(service, request_bytes, status):
    status_line, headers, _ = parse(exchange(request_bytes))
    assert status_line == f"HTTP/1.1 {status}"
    assert_not_frameable(headers)
    if status.startswith("405"):
        assert headers["allow"] == "GET, HEAD"


def test_requests_beyond_the_bounds_are_dropped_and_an_upgrade_without_key_is_answered_400(service):
    upgrade_without_key = b"GET /pc HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"
    assert exchange(upgrade_without_key).startswith(b"HTTP/1.1 400 Bad Request\r\n")
    too_long = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + b"a" * 20000 + b"\r\n\r\n"
    try:
        assert exchange(too_long) == b""
    except (ConnectionResetError, BrokenPipeError):
        pass  # closed while the rest was still arriving
    # The service still answers afterwards.
    assert get("/")[0] == "HTTP/1.1 200 OK"


def node_modules_ready():
    return (WEB_TESTS / "node_modules" / "playwright-core").exists()


@pytest.fixture
def demo_service(make_service, tmp_path, pad_port, two_monitors):
    """A service with every virtual device: the pad (completing after a short delay), the card
    reader and the camera clip."""
    card_port = free_port()
    env = pad_env(tmp_path, pad_port, delay_ms=300, **reader_env(card_port))
    svc = make_service(start=False, env=env)
    shutil.copy2(svc.build.dir / "virtual" / "sample.avi", svc.dir / "sample.avi")
    svc.env["VANTREL_VIRTUAL_CAMERA"] = str(svc.dir / "sample.avi")
    return svc.start()


def test_demo_page_drives_every_device_in_chromium(demo_service, pad_port):
    if not CHROMIUM.exists():
        pytest.skip("chromium is not installed")
    if not node_modules_ready():
        pytest.skip("tests/web needs `npm ci` (scripts/test.sh runs it)")
    command = ["node", str(WEB_TESTS / "demo_in_chromium.mjs"), "--pad-port", str(pad_port),
               "--chromium", str(CHROMIUM)]
    screenshot = os.environ.get("VANTREL_DEMO_SCREENSHOT")
    if screenshot and not demo_service.build.is_windows:
        command += ["--screenshot", screenshot]
    run = subprocess.run(command, capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr
    seen = json.loads(run.stdout.strip().splitlines()[-1])

    assert seen["title"] == "Vantrel demo"
    assert seen["version"].startswith(f"service {project_version()} ("), seen["version"]
    assert seen["state"] == "open"
    # The live view shows the clip (red left, blue right), and its mirror image after "Mirror".
    left, right = seen["camera"]["left"], seen["camera"]["right"]
    assert left[0] > 150 and left[2] < 100 and right[2] > 150 and right[0] < 100, seen["camera"]
    left, right = seen["mirrored"]["left"], seen["mirrored"]["right"]
    assert left[2] > 150 and left[0] < 100 and right[0] > 150 and right[2] < 100, seen["mirrored"]
    assert seen["resolutions"][0] == "640*480" and len(seen["resolutions"]) == 9
    assert seen["photo"]["src"].startswith("data:image/jpeg") and seen["photo"]["width"] == 640

    assert seen["padPageStatus"] == "sign page shown"
    assert seen["signature"]["src"].startswith("data:image/png") and seen["signature"]["dark"] > 0
    assert seen["signatureOnSignPage"]["width"] == seen["signature"]["width"]
    assert seen["padStatus"] == "signed"
    assert seen["buttonAnswer"] == "ok"
    assert "Agree (31)" in seen["buttons"] and seen["signPageButton"] == "31"
    assert seen["fingerprint"]["width"] > 0 and seen["signatureWithFingerprint"]["width"] > 0

    assert seen["cardStatus"] == "read"
    for key, value in SAMPLE_CARD.items():
        assert seen["card"][key] == value, key
    assert seen["cardShown"]["birthdate"] == "1988-05-12" and seen["cardShown"]["name"] == SAMPLE_CARD["name"]
    tops = seen["logLineTops"]
    assert len(set(tops)) == len(tops) >= 2, tops  # the log's lines apart, the connection's too
    assert seen["chinese"] == {"lang": "zh-CN", "camera": "摄像头", "state": "已连接", "born": "1988年5月12日"}, seen["chinese"]
    assert (seen["cardPhoto"]["width"], seen["cardPhoto"]["height"]) == (102, 126)

    # Another page cannot frame the demo: Chromium refuses the frame and shows its error page.
    framed = seen["framed"]
    assert not framed["demoVisible"], framed
    assert framed["url"] in ("chrome-error://chromewebdata/", "about:blank") or framed["refusals"], framed
    assert not seen["consoleErrors"], seen["consoleErrors"]


KIT = "http://127.0.0.1:12001"
TEST_REPLY = {"typeName": "test"}


def test_the_service_marks_the_pad_sample_it_opens_and_only_that_page_ends_the_session(
        make_service, tmp_path, pad_port, two_monitors):
    svc = make_service(env=pad_env(tmp_path, pad_port))

    async def answered(pc):
        await pc.send("ping")
        assert await recv_json(pc) == TEST_REPLY

    async def scenario(pad):
        pc = await connect("/pc")
        pad.wait_for_call("PiboOpenDevice")  # the connection hook has run
        await pc.send(command("PiboExtendUrl", f"{KIT}/sign.html?lang=en&shown=guessed#top"))
        await answered(pc)  # the page request has been handled
        loaded = [v for v in webview_calls(svc) if v.startswith("wkeLoadURL")]
        mark = re.fullmatch(r'wkeLoadURL view=1 url="http://127\.0\.0\.1:12001/sign\.html\?lang=en&shown=([0-9a-f]{32})#top"',
                            loaded[-1])
        assert mark, loaded
        # A kit page with a mark the service never gave is refused; one without a mark (connected
        # with its button) hears the pad, and its goodbye closes its own connection only.
        with pytest.raises(websockets.exceptions.InvalidStatusCode) as refused:
            await websockets.connect(f"{WS_URL}/sign?shown=guessed", origin=KIT, ping_interval=None)
        assert refused.value.status_code == 403
        unmarked = await connect("/sign", origin=KIT)
        await answered(pc)
        await unmarked.close()
        await answered(pc)
        assert not [c for c in pad.calls() if c.startswith("PiboCloseWindow")]  # the page on the pad's screen stays
        # The sample the service opened ends the session with its goodbye, as any pad page does.
        shown = await connect(f"/sign?shown={mark.group(1)}", origin=KIT)
        await answered(pc)
        await shown.close()
        await asyncio.wait_for(pc.wait_closed(), 10)
        pad.wait_for_call("PiboCloseWindow")

    with pad_control(pad_port) as pad:
        run(scenario(pad))
    log = svc.log_text()
    assert "refused http://127.0.0.1:12001 as /sign: it names a pad sample the service did not open" in log
    # Admissions of one page are counted, not repeated, within a minute.
    assert "admitted http://127.0.0.1:12001 as /sign" in log


def test_pages_of_the_kit_opened_by_another_site_leave_the_counters_session_alone(make_service):
    """Any site can open the kit's pages in popups and close them: they connect by themselves only
    where the service opened them, so the counter's "/pc" page keeps its connection and its answers."""
    chromium_ready()
    svc = make_service(start=False)
    (svc.dir / "Vantrel.ini").write_text("[Origins]\nallow=http://counter.example:8080\nothers=deny\n",
                                         encoding="utf-8")
    svc.start()
    run_ = subprocess.run(["node", str(WEB_TESTS / "kit_pages_in_chromium.mjs"), "--chromium", str(CHROMIUM)],
                          capture_output=True, text=True, timeout=180)
    assert run_.returncode == 0, run_.stderr
    seen = json.loads(run_.stdout.strip().splitlines()[-1])
    assert seen["answeredBefore"], seen
    shown = [popup["shown"] for popup in seen["popups"]]
    assert shown == ["not connected Connect", "not connected Connect", "not connected"], seen
    for popup in seen["popups"]:
        assert popup["answeredWhileOpen"] and popup["answeredAfter"], popup
    assert seen["counter"] == {"readyState": 1, "closedWith": None}, seen
    log = svc.log_text()
    assert "admitted http://counter.example:8080 as /pc" in log
    assert "admitted http://127.0.0.1:12001" not in log  # no kit page connected
    assert "refused http://127.0.0.1:12001 as /sign" in log  # the made-up mark


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(Vantrel VERSION ([0-9.]+)", text).group(1)


def test_the_version_is_readable_by_the_pages_the_rules_let_in(make_service):
    svc = make_service(start=False)
    (svc.dir / "Vantrel.ini").write_text("[Origins]\nallow=https://counter.example\n", encoding="utf-8")
    svc.start()
    platform = ("windows x64" if svc.build.name == "windows-x64" else "windows x86") if svc.build.is_windows \
        else "linux x86_64"
    cases = [  # Origin header, the CORS answer expected
        ("https://counter.example", "https://counter.example"),  # listed under allow
        ("http://127.0.0.1:12001", "http://127.0.0.1:12001"),    # the kit's own pages
        ("https://other.example", None),  # would be asked about: no question for a version, no answer to read
        ("null", None),
        (None, None),                     # a program: reads it without CORS
    ]
    for origin, allowed in cases:
        status, headers, body = get("/version.json", extra=f"Origin: {origin}\r\n" if origin else "")
        assert status == "HTTP/1.1 200 OK"
        assert headers["content-type"] == "application/json; charset=utf-8"
        assert headers.get("access-control-allow-origin") == allowed, origin
        assert headers["vary"] == "Origin"
        assert json.loads(body) == {"name": "Vantrel", "version": project_version(), "platform": platform, "protocol": 1}
    assert "other.example" not in svc.log_text()  # neither asked about nor refused: it only read nothing


def test_a_connected_page_reads_the_version_over_its_connection(service):
    """The answer comes before the test reply sent behind it, as every command's answer does, and
    a text that merely mentions the name is no question."""
    expected = json.loads(get("/version.json")[2])

    async def scenario():
        pc = await connect("/pc")
        await pc.send('{"method":"VantrelVersion","param":""}')
        answer, _ = await next_message(pc, "VantrelVersion")
        assert answer == {"typeName": "VantrelVersion", "message": expected}
        await pc.send('{"method":"VantrelVersionX","param":""}')
        await pc.send("ping")
        between = []
        while (message := await recv_json(pc)) != TEST_REPLY:
            between.append(message["typeName"])
        assert "VantrelVersion" not in between, between

    run(scenario())


def chromium_ready():
    if not CHROMIUM.exists():
        pytest.skip("chromium is not installed")
    if not node_modules_ready():
        pytest.skip("tests/web needs `npm ci` (scripts/test.sh runs it)")


@pytest.fixture
def certificate(tmp_path):
    """A self-signed certificate for the test's https sites (the browser is told to take it)."""
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(cert),
                    "-days", "2", "-subj", "/CN=public.example",
                    "-addext", "subjectAltName=DNS:*.public.example,DNS:intranet.example,DNS:counter"],
                   check=True, capture_output=True)
    return cert, key


def run_lna_pages(certificate, netns=None):
    cert, key = certificate
    command = ["node", str(WEB_TESTS / "lna_in_chromium.mjs"), "--cert", str(cert), "--key", str(key),
               "--chromium", str(CHROMIUM)]
    if netns:
        command = ["ip", "netns", "exec", netns, *command]
    run = subprocess.run(command, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout.strip().splitlines()[-1])


# The table of cases of docs/protocol.md ("Why a page cannot connect"), row by row in real browsers
# (tests/web/causes_in_browsers.mjs). The service lets in the pages on these ports and refuses the
# same pages on the next port; a stopped service is a port where nothing listens.
CAUSES_SETTINGS = """[Origins]
allow=http://counter:8080 https://counter:8443 http://intranet.example:8080 https://intranet.example:8443
allow=http://counter.public.example:8080 https://counter.public.example:8443 https://portal.public.example:9443
allow=http://127.0.0.3:8080
others=deny
"""


def run_table_of_causes(svc, browser, *extra):
    run = subprocess.run(["node", str(WEB_TESTS / "causes_in_browsers.mjs"), "--browser", browser, *extra],
                         capture_output=True, text=True, timeout=240)
    assert run.returncode == 0, run.stderr
    rows = json.loads(run.stdout.strip().splitlines()[-1])
    wrong = [row for row in rows if row["told"] != row["expected"]]
    assert not wrong, json.dumps(wrong, indent=1, ensure_ascii=False)
    # Named at once, not when the connect timeout (8 s here) runs out.
    slow = [row for row in rows if row["told"] != "connects" and row["ms"] > 5000]
    assert not slow, slow
    return rows


def test_the_table_of_causes_holds_in_chromium(make_service, certificate):
    chromium_ready()
    svc = make_service(start=False)
    (svc.dir / "Vantrel.ini").write_text(CAUSES_SETTINGS, encoding="utf-8")
    svc.start()
    cert, key = certificate
    run_table_of_causes(svc, "chromium", "--cert", str(cert), "--key", str(key), "--path", str(CHROMIUM))
    log = svc.log_text()
    assert "admitted https://counter.public.example:8443 as /pc" in log
    assert "refused https://counter.public.example:8444" in log  # what the page was told, in the log


@pytest.fixture
def policy_namespace(build):
    """A network namespace of the test's own whose /etc carries Chromium's managed policy folder
    (`ip netns exec` lays /etc/netns/NAME over /etc)."""
    if build.is_windows:
        pytest.skip("the browser's policy is the same for every build; the Linux one runs it")
    if os.geteuid() != 0 or not shutil.which("ip"):
        pytest.skip("network namespaces need root and iproute2")
    name = f"vantrel-lna-{os.getpid()}"
    etc = Path("/etc/netns") / name
    subprocess.run(["ip", "netns", "add", name], check=True)
    try:
        subprocess.run(["ip", "netns", "exec", name, "ip", "link", "set", "lo", "up"], check=True)
        (etc / "chromium" / "policies" / "managed").mkdir(parents=True)
        yield name, etc / "chromium" / "policies" / "managed"
    finally:
        subprocess.run(["ip", "netns", "del", name], check=False)
        shutil.rmtree(etc, ignore_errors=True)


def wait_in_namespace(name, port, timeout=20):
    probe = f"import socket,time\nfor _ in range({timeout * 20}):\n try: socket.create_connection(('127.0.0.1',{port}),1); break\n except OSError: time.sleep(0.05)\nelse: raise SystemExit(1)"
    return subprocess.run(["ip", "netns", "exec", name, "python3", "-c", probe]).returncode == 0


def test_the_browsers_policy_lets_a_public_https_page_and_an_allowed_frame_in(make_service, certificate,
                                                                               policy_namespace):
    chromium_ready()
    name, managed = policy_namespace
    # The administrator lists the counter pages, and the portal that frames them, and makes the
    # browser's policy from that list with the tool beside the service.
    svc = make_service(start=False)
    settings = "[Origins]\nallow=https://*.public.example:8443, https://portal.public.example:9443\n"
    (svc.dir / "Vantrel.ini").write_text(settings, encoding="utf-8")
    made = subprocess.run([str(svc.build.dir / "bin" / "vantrel-browser-policies"), str(svc.dir / "Vantrel.ini"),
                           str(svc.dir / "policies")], capture_output=True, text=True, timeout=30)
    assert made.returncode == 0, made.stderr
    shutil.copy2(svc.dir / "policies" / "etc" / "chromium" / "policies" / "managed" / "vantrel.json", managed)
    svc.command = lambda: ["ip", "netns", "exec", name, str(svc.exe)]
    svc.start(wait=False)
    try:
        assert wait_in_namespace(name, 12001), "the service did not listen in the test's namespace"
        seen = run_lna_pages(certificate, netns=name)
    finally:
        svc.stop()
    assert seen["publicHttpsByPolicy"]["state"] == "open", seen
    assert seen["frameWithLoopbackAllow"]["state"] == "open", seen
    framed = seen["frameWithoutAllow"]
    assert (framed["error"], framed["reason"]) == ("BlockedByBrowser", "frame-not-allowed"), framed
    assert framed["ms"] < 1000, framed


FIREFOX = Path(os.environ.get("VANTREL_FIREFOX", "/usr/bin/firefox-esr"))


def test_the_table_of_causes_holds_in_firefox(make_service):
    """Firefox ESR guards fetches from pages of other sites but lets their WebSockets through."""
    if not FIREFOX.exists():
        pytest.skip("firefox-esr is not installed")
    if not node_modules_ready():
        pytest.skip("tests/web needs `npm ci` (scripts/test.sh runs it)")
    svc = make_service(start=False)
    (svc.dir / "Vantrel.ini").write_text(CAUSES_SETTINGS, encoding="utf-8")
    svc.start()
    run_table_of_causes(svc, "firefox", "--path", str(FIREFOX))
    assert svc.wait_for_log("admitted http://127.0.0.3:8080 as /pc")
