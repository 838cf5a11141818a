"""Which pages may connect: the administrator's Vantrel.ini, the user's remembered answers and the
question on Windows, through the running service of each build with a real WebSocket client that
sends the Origin header a browser would."""
import asyncio
import functools
import http.server
import os
import re
import subprocess
import threading
from pathlib import Path

import pytest
import websockets

from conftest import WS_URL, connect, recv_json, run

TEST_REPLY = {"typeName": "test"}
CAPTION = "ZEKT Multi-function Service"
QUESTION = " 想要使用本机的签名板、摄像头和身份证读卡器。"  # after the origin, in the code page 936 of the tests' Wine


def write_settings(svc, text):
    (svc.dir / "Vantrel.ini").write_text(text, encoding="utf-8")


def remembered(svc):
    path = svc.dir / "Vantrel.origins"
    if not path.exists():
        return []
    return [line for line in path.read_text().splitlines() if line and not line.startswith("#")]


async def status_of(origin, path="/pc"):
    """101 when the page of `origin` (None: no Origin header) is let in, else the refusal's status."""
    try:
        ws = await websockets.connect(WS_URL + path, origin=origin, ping_interval=None, open_timeout=120)
    except websockets.exceptions.InvalidStatusCode as refused:
        return refused.status_code
    await ws.close()
    return 101


def dialog(build, seconds, press=None):
    """The next dialog the service shows, as (caption, text, buttons), pressing `press` in it."""
    args = ["dialog", str(seconds)] + ([press] if press else [])
    result = build.wintool(*args, timeout=seconds + 30)
    assert result.returncode == 0, f"no dialog within {seconds} s ({result.returncode})"
    caption, text, buttons = result.stdout.rstrip("\r\n").split("\t")
    return caption, text, buttons.split("|")


def no_dialog(build, seconds=2):
    return build.wintool("dialog", str(seconds), timeout=seconds + 30).returncode == 1


def windows_only(build):
    if not build.is_windows:
        pytest.skip("the question is a dialog on Windows")


def test_each_rule_lets_in_or_refuses_and_refusals_name_the_rule(make_service):
    svc = make_service(start=False)
    write_settings(svc, "; the counter's application and its branches\n"
                        "[Origins]\n"
                        "allow=https://counter.example, https://*.branch.example\n"
                        "deny=https://bad.branch.example\n"
                        "others=deny\n")
    (svc.dir / "Vantrel.origins").write_text("https://remembered.example allow\nhttps://blocked.example block\n")
    svc.start()
    cases = [
        (None, 101),  # a program on this computer
        ("http://127.0.0.1:12998", 101), ("http://localhost", 101), ("https://[::1]:8443", 101),
        ("https://counter.example", 101), ("HTTPS://Counter.Example:443", 101), ("https://a.branch.example", 101),
        ("https://bad.branch.example", 403), ("http://counter.example", 403),
        ("https://remembered.example", 101), ("https://blocked.example", 403),
        ("https://other.example", 403), ("null", 403), ("counter.example", 403),
    ]

    async def scenario():
        return [await status_of(origin) for origin, _ in cases]
    assert run(scenario()) == [status for _, status in cases]

    log = svc.log_text()
    ini = str(svc.dir / "Vantrel.ini") if not svc.build.is_windows else "Vantrel.ini"
    assert "refused https://bad.branch.example: deny=https://bad.branch.example in " in log
    assert f"{ini} line 4" in log
    assert "refused https://other.example: others=deny in " in log
    assert "refused https://blocked.example: blocked by the user in " in log
    assert 'refused "counter.example": the Origin header holds no origin' in log
    assert "refused https://counter.example" not in log


def test_a_refused_page_reaches_no_device(make_service):
    svc = make_service(start=False)
    write_settings(svc, "[Origins]\nothers=deny\n")
    svc.start()

    async def scenario():
        with pytest.raises(websockets.exceptions.InvalidStatusCode):
            await websockets.connect(WS_URL + "/pc", origin="https://other.example", ping_interval=None)
        # Nothing of the refused request was taken for a "/pc" client: a program's page is served.
        pc = await connect("/pc")
        await pc.send("PiboReadIDCard")
        await pc.send("ping")
        return [await recv_json(pc, timeout=30) for _ in range(2)]
    messages = run(scenario())
    assert TEST_REPLY in messages
    assert svc.log_text().count("refused https://other.example") == 1


def test_sign_page_of_the_connected_pc_pages_origin_is_let_in(make_service):
    svc = make_service(start=False)
    write_settings(svc, "[Origins]\nothers=deny\n")
    answers = svc.dir / "Vantrel.origins"
    answers.write_text("https://counter.example allow\n")
    svc.start()

    async def scenario():
        pc = await websockets.connect(WS_URL + "/pc", origin="https://counter.example", ping_interval=None)
        answers.write_text("")  # the answer is forgotten while the page works
        statuses = [await status_of("https://other.example", "/sign"),
                    await status_of("https://counter.example", "/pc"),
                    # The pad page of the connected "/pc" page's origin; its goodbye ends both pages.
                    await status_of("https://counter.example", "/sign")]
        await asyncio.wait_for(pc.wait_closed(), 10)
        statuses.append(await status_of("https://counter.example", "/sign"))
        return statuses
    assert run(scenario()) == [403, 403, 101, 403]
    # The second refusal within the minute is counted, not written (test_log.py).
    assert svc.log_text().count("refused https://counter.example: others=deny") == 1


def test_linux_ask_refuses_and_says_what_to_set(make_service, build):
    if build.is_windows:
        pytest.skip("Windows asks the user")
    svc = make_service()
    assert run(status_of("https://counter.example")) == 403
    assert svc.wait_for_log(
        "refused https://counter.example: others=ask, and this system has no dialog to ask the user; to let this "
        f"page in, add allow=https://counter.example under [Origins] in {svc.dir / 'Vantrel.ini'}")


SAYS_ALLOW_FIRST = "[Origins]\r\nothers=allow\r\nallow=https://counter.example\r\n"
DAMAGED_SETTINGS = {
    # A power cut's NULs in a file with a GBK comment, before the line that refuses.
    "GBK with NULs": "; 柜台\r\n".encode("gbk") + SAYS_ALLOW_FIRST.encode() + b"\0" * 8 + b"\r\ndeny=https://evil.example\r\n",
    "a section line without ]": (SAYS_ALLOW_FIRST + "[Origins\r\ndeny=https://evil.example\r\n").encode(),
    "invalid UTF-8": b"\xef\xbb\xbf; caf\xc3\r\n" + SAYS_ALLOW_FIRST.encode() + b"deny=https://evil.example\r\n",
}
READ_AS_WRITTEN = {
    "UTF-16LE without byte-order mark": (SAYS_ALLOW_FIRST + "deny=https://evil.example\r\n").encode("utf-16-le"),
    "UTF-16BE without byte-order mark": (SAYS_ALLOW_FIRST + "deny=https://evil.example\r\n").encode("utf-16-be"),
}


@pytest.mark.parametrize("name", [*DAMAGED_SETTINGS, *READ_AS_WRITTEN])
def test_a_damaged_settings_file_lets_in_only_its_allow_list(make_service, name):
    svc = make_service(start=False)
    damaged = name in DAMAGED_SETTINGS
    (svc.dir / "Vantrel.ini").write_bytes(DAMAGED_SETTINGS.get(name) or READ_AS_WRITTEN[name])
    (svc.dir / "Vantrel.origins").write_text("https://remembered.example allow\n")
    svc.start()
    pages = ["https://counter.example", "https://evil.example", "https://evil.example.", "https://other.example",
             "https://remembered.example"]

    async def scenario():
        return [await status_of(page) for page in pages]
    expected = [101, 403, 403, 403, 403] if damaged else [101, 403, 403, 101, 101]
    assert run(scenario()) == expected
    log = svc.log_text()
    assert (" is damaged: only pages listed under allow are let in" in log) == damaged, log[-2000:]


def test_a_fifo_in_place_of_the_settings_file_refuses_pages_and_holds_up_nothing(make_service, build):
    if build.is_windows:
        pytest.skip("FIFOs are a POSIX matter")
    svc = make_service(start=False)
    os.mkfifo(svc.dir / "Vantrel.ini")
    svc.start()  # nothing waits for a writer to the FIFO

    async def scenario():
        return [await status_of(None), await status_of("http://127.0.0.1:8080"), await status_of("https://other.example")]
    assert run(scenario(), timeout=30) == [101, 101, 403]
    assert svc.wait_for_log("Vantrel.ini cannot be read (not a plain file); pages not listed are refused")


async def statuses_at_once(origins, wait):
    """The statuses of pages of `origins` that all try at once, each handshake bounded by `wait` s."""
    async def one(origin):
        try:
            ws = await websockets.connect(WS_URL + "/pc", origin=origin, ping_interval=None, open_timeout=wait)
        except websockets.exceptions.InvalidStatusCode as refused:
            return refused.status_code
        except asyncio.TimeoutError:
            return "no answer"
        await ws.close()
        return 101
    return await asyncio.gather(*(one(origin) for origin in origins))


@pytest.mark.parametrize("kind", ["50 MB", "FIFO"])
def test_an_answers_file_too_large_or_not_plain_never_holds_up_a_handshake(make_service, build, kind):
    if kind == "FIFO" and build.is_windows:
        pytest.skip("FIFOs are a POSIX matter")
    svc = make_service(start=False)
    write_settings(svc, "[Origins]\nallow=https://counter.example\nothers=deny\n")
    answers = svc.dir / "Vantrel.origins"
    if kind == "FIFO":
        os.mkfifo(answers)
    else:
        line = b"https://unknown0.example allow\n"
        with answers.open("wb") as out:
            for _ in range(50 * 1024 * 1024 // len(line) + 1):
                out.write(line)
    before = answers.stat()
    svc.start()  # the start reads no answers and waits on no FIFO

    # Unknown pages by the dozen, the listed page among them: every one is answered at once.
    origins = [f"https://unknown{n}.example" for n in range(70)]
    origins[35] = "https://counter.example"
    statuses = run(statuses_at_once(origins, wait=20), timeout=90)
    assert statuses == [101 if origin == "https://counter.example" else 403 for origin in origins]
    assert run(statuses_at_once(["https://counter.example"], wait=10)) == [101]

    log = svc.log_text()
    said = " is not a plain file" if kind == "FIFO" else f" holds {before.st_size} bytes, more than the 1048576"
    assert log.count(said) == 1, log[-2000:]
    # Refusals of a crowd are counted, with a line of their own for the first few: which ones
    # depends on the order the 70 arrive in.
    assert re.search(r"refused https://unknown[0-9]+\.example: others=deny", log), log[-2000:]
    after = answers.stat()
    assert (after.st_mode, after.st_size, after.st_mtime_ns) == (before.st_mode, before.st_size, before.st_mtime_ns)


@pytest.mark.parametrize("press,status,answer", [("允许", 101, "allow"), ("阻止", 403, "block")])
def test_windows_question_is_answered_remembered_and_survives_a_restart(make_service, build, press, status, answer):
    windows_only(build)
    svc = make_service()

    async def first_visit():
        attempt = asyncio.create_task(status_of("https://Counter.example"))
        shown = await asyncio.to_thread(dialog, build, 30, press)
        return shown, await attempt
    shown, first = run(first_visit())
    assert shown == (CAPTION, "https://counter.example" + QUESTION, ["允许", "阻止"])
    assert first == status
    assert remembered(svc) == [f"https://counter.example {answer}"]
    assert svc.wait_for_log(f"the user {answer}ed https://counter.example")

    svc.stop()
    svc.start()
    # Answered once: no question (a question would hold the page until the test's timeout).
    assert run(status_of("https://counter.example"), timeout=20) == status
    assert no_dialog(build)


def test_windows_unanswered_question_refuses_after_the_wait_and_remembers_nothing(make_service, build):
    windows_only(build)
    svc = make_service(env={"VANTREL_ASK_SECONDS": "2"})

    async def scenario():
        attempt = asyncio.create_task(status_of("https://counter.example"))
        shown = await asyncio.to_thread(dialog, build, 20)
        return shown, await attempt
    shown, status = run(scenario())
    assert shown[1] == "https://counter.example" + QUESTION
    assert status == 403
    assert no_dialog(build)  # the dialog went with its wait
    assert svc.wait_for_log("refused https://counter.example: no answer to the question within 2 s")
    assert remembered(svc) == []


def test_windows_other_clients_are_served_while_a_question_is_open(make_service, build):
    windows_only(build)
    svc = make_service()

    async def scenario():
        first = asyncio.create_task(status_of("https://counter.example"))
        await asyncio.to_thread(dialog, build, 30)  # on screen, unanswered
        second = asyncio.create_task(status_of("https://counter.example"))  # waits for the same answer
        pc = await connect("/pc")  # a program is served meanwhile
        await pc.send("ping")
        assert await recv_json(pc) == TEST_REPLY
        await asyncio.sleep(0.5)
        assert not first.done() and not second.done()
        await asyncio.to_thread(dialog, build, 10, "close")
        return await first, await second
    assert run(scenario()) == (403, 403)
    assert no_dialog(build)  # one question for both
    # The second refusal within the minute is counted, not written (test_log.py).
    assert svc.log_text().count("refused https://counter.example: the user closed the question") == 1
    assert remembered(svc) == []


def test_windows_forget_allowed_pages_asks_first_then_empties_the_answers(make_service, build):
    windows_only(build)
    svc = make_service(start=False)
    (svc.dir / "Vantrel.origins").write_text("https://counter.example allow\nhttps://ads.example block\n")
    svc.start()
    tray = subprocess.Popen([build.wine, str(build.dir / "tools" / "wintool.exe"), "tray-menu", "Forget allowed pages"],
                            env=build.wine_env(), stdout=subprocess.DEVNULL)
    try:
        caption, text, _ = dialog(build, 20, "7")  # IDNO: nothing is forgotten
        assert (caption, text) == (CAPTION, "要忘记所有已允许或已阻止的网页吗？这些网页下次连接时将再次询问。")
        assert tray.wait(timeout=30) == 0
        assert len(remembered(svc)) == 2
        tray = subprocess.Popen([build.wine, str(build.dir / "tools" / "wintool.exe"), "tray-menu",
                                 "Forget allowed pages"], env=build.wine_env(), stdout=subprocess.DEVNULL)
        dialog(build, 20, "6")  # IDYES
        assert tray.wait(timeout=30) == 0
    finally:
        tray.kill()
    assert svc.wait_for_log("the user forgot every answered page")
    assert remembered(svc) == []

    async def asked_again():
        attempt = asyncio.create_task(status_of("https://counter.example"))
        await asyncio.to_thread(dialog, build, 30, "close")
        return await attempt
    assert run(asked_again()) == 403


class PageServer:
    """Serves tests/integration/pages on a loopback port, for a browser that reaches it by a name."""

    def __init__(self):
        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=str(Path(__file__).parent / "pages"))
        handler.log_message = lambda *args: None
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def open_in_chromium(url, profile, name):
    chromium = Path("/usr/bin/chromium")
    return subprocess.Popen(
        [str(chromium), "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         f"--host-resolver-rules=MAP {name} 127.0.0.1", f"--user-data-dir={profile}", url],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def test_chromium_page_of_another_site_is_refused_until_listed(make_service, tmp_path):
    if not Path("/usr/bin/chromium").exists():
        pytest.skip("chromium is not installed")
    server = PageServer()
    origin = f"http://counter.test:{server.port}"
    try:
        for run_number, (settings, allowed) in enumerate([("others=deny", False), (f"allow={origin}", True)]):
            svc = make_service(start=False, subdir=f"svc{run_number}")
            write_settings(svc, f"[Origins]\n{settings}\nothers=deny\n")
            svc.start()
            browser = open_in_chromium(f"http://counter.test:{server.port}/echo_test.html",
                                       tmp_path / f"profile{run_number}", "counter.test")
            try:
                if allowed:
                    assert svc.wait_for_log(" hello from chromium\r\n", timeout=60)
                else:
                    assert svc.wait_for_log(f"refused {origin}: others=deny", timeout=60)
                    assert " hello from chromium" not in svc.log_text()
            finally:
                browser.kill()
                browser.wait()
                svc.stop()
    finally:
        server.close()
