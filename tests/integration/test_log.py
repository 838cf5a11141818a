"""The daily log under what pages send: long texts, control characters, floods, personal data."""
import asyncio
import datetime
import re
import stat
from pathlib import Path

import pytest

from camera_control import RESOLUTION_ERROR, camera_command
from conftest import connect, next_message, recv_json, run
from test_guardian import crash_through, guarded, seconds_until_started_again  # noqa: F401 (a fixture)

TEST_REPLY = {"typeName": "test"}
PREFIX = rb"\d\d:\d\d:\d\d:\d\d\d "


def test_long_texts_are_cut_control_characters_escaped_and_a_flood_stopped(make_service):
    # A limit of 1 MiB for the day's message lines, so that a short flood reaches it.
    svc = make_service(env={"VANTREL_LOG_LIMIT_MIB": "1"})
    largest = "L" * (256 * 1024 - 1)  # the largest message the service takes

    async def scenario():
        pc = await connect("/pc")
        await pc.send("before\r\nError: 09:00:00:000 forged\tline\x01")  # holds ":": no test reply
        await pc.send(largest)
        assert await recv_json(pc) == TEST_REPLY
        for i in range(4000):  # about 1.1 MiB of log lines: each is cut at 256 bytes
            await pc.send(f"flood {i:04} " + "f" * 5000)
        for _ in range(4000):
            assert await recv_json(pc) == TEST_REPLY
        # Errors still go in past the limit, and so does the goodbye.
        await pc.send(camera_command("PiboSetResolution", "640*480"))
        message, _ = await next_message(pc, "Error")
        assert message == RESOLUTION_ERROR
        await pc.send("after the limit")
        await pc.close()

    run(scenario())
    log = svc.log_bytes()
    lines = log.split(b"\r\n")
    assert re.search(rb"^recv message: : " + PREFIX + rb"before\\r\\nError: 09:00:00:000 forged\\x09line\\x01\r$",
                     log, re.M)
    assert not re.search(rb"^Error: 09:00:00:000 forged", log, re.M)
    assert b" " + b"L" * 256 + b" ... (262143 bytes)\r\n" in log
    assert max(len(line) for line in lines) < 400
    # Message lines stop short of 1 MiB, with one line saying so; the rest of the flood is not there.
    assert len(log) < (1 << 20) + 4096
    assert log.count(b"the day's file has reached 1 MiB") == 1
    assert b"flood 0000 " + b"f" * 245 + b" ... (5011 bytes)\r\n" in log
    assert b"flood 3999 " not in log and b"after the limit" not in log
    assert b"Failed to set the camera resolution" in log
    assert "断开".encode("gbk") in log or "断开".encode() in log


def test_daily_files_older_than_keep_days_are_removed_at_start(make_service):
    svc = make_service(start=False)
    log_dir = svc.dir / "log"
    log_dir.mkdir()
    today = datetime.date.today()
    def day_file(days_ago):
        return log_dir / (today - datetime.timedelta(days=days_ago)).strftime("%Y_%m_%d.txt")
    for days_ago in (29, 30, 400):
        day_file(days_ago).write_bytes(b"old\r\n")
    (log_dir / "notes.txt").write_bytes(b"not a daily file")
    (svc.dir / "Vantrel.ini").write_text("[Log]\r\nkeep_days=30\r\n")
    svc.start()
    assert svc.wait_for_log("start: ")
    assert day_file(29).exists() and (log_dir / "notes.txt").exists()
    assert not day_file(30).exists() and not day_file(400).exists()


async def refused_status(origin):
    """The status line's code of one opening request from a page of `origin`."""
    reader, writer = await asyncio.open_connection("127.0.0.1", 12001)
    writer.write((f"GET /pc HTTP/1.1\r\nHost: 127.0.0.1:12001\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  f"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                  f"Origin: {origin}\r\n\r\n").encode())
    status = await asyncio.wait_for(reader.readline(), 30)
    writer.close()
    return int(status.split()[1])


async def flood(origins, at_once=32):
    limit = asyncio.Semaphore(at_once)

    async def one(origin):
        async with limit:
            return await refused_status(origin)
    return await asyncio.gather(*(one(origin) for origin in origins))


def refusals_told(log, origin_pattern):
    """How many refusals of the origins the lines tell: a line each, plus the counts of repeats."""
    told = 0
    for line in log.splitlines():
        if re.search(rf"^origin: {PREFIX.decode()}refused {origin_pattern}: ", line):
            told += 1
        elif match := re.search(rf"^origin: {PREFIX.decode()}(\d+) more time\(s\): refused {origin_pattern}: ", line):
            told += int(match[1])
    return told


def test_a_refusal_flood_is_counted_in_a_few_lines(make_service, build):
    svc = make_service(start=False)
    (svc.dir / "Vantrel.ini").write_text("[Origins]\r\nothers=deny\r\n")
    svc.start()
    long_origin = "https://" + "a" * 10240 + ".example"
    many = [f"https://o{i}.example" for i in range(1000)]

    async def scenario():
        # A 10 KB host name first, then one page that never stops trying, then many pages at once.
        assert await refused_status(long_origin) == 403
        assert set(await flood(["https://flood.example"] * 2000)) == {403}
        assert set(await flood(many)) == {403}
        # Pages that are let in are still served, and logged, in the middle of it.
        pc = await connect("/pc")
        await pc.send("after the flood")
        assert await recv_json(pc) == TEST_REPLY
    run(scenario(), timeout=300)

    log = svc.log_text()
    assert "after the flood" in log
    long_lines = [line for line in log.splitlines() if "aaaa" in line]
    assert len(long_lines) == 1 and len(long_lines[0]) < 400, long_lines
    assert "refused " + long_origin[:200] + " ... (10256 bytes): others=deny in " in long_lines[0]
    assert log.count("refused https://flood.example") == 1
    assert len(re.findall(r"refused https://o\d+\.example", log)) <= 16
    assert len(log) < 32 * 1024
    if build.is_windows:
        return  # the counts come with the exit, which the tray's menu takes there (test_shell.py)
    svc.stop()  # SIGTERM: the exit path writes the counts
    log = svc.log_text()
    assert refusals_told(log, re.escape("https://flood.example")) == 2000
    # Of the refusals' own tag: the connections' lines are counted under theirs.
    others = sum(int(n) for n in re.findall(rf"^origin: {PREFIX.decode()}(\d+) more line\(s\) of other kinds", log, re.M))
    assert refusals_told(log, r"https://o\d+\.example") + others == len(many)
    assert re.search(r"^exit: ", log.splitlines()[-1])


@pytest.mark.parametrize("setting, understood", [("without_arguments", True), ("names_only", False)])
def test_a_site_keeps_arguments_out_of_a_log_only_the_user_reads(make_service, build, setting, understood):
    svc = make_service(start=False)
    (svc.dir / "Vantrel.ini").write_text(f"[Log]\r\nkeep_days=30\r\ncommands={setting}\r\n")
    svc.start()
    title = '{"method":"PiboSetTitle","param":"Wang Xiaoming 110101198805120019"}'

    async def scenario():
        pc = await connect("/pc")
        await pc.send(title)
        await pc.send("110101198805120019 Wang")  # no command: answered with the test reply
        assert await recv_json(pc) == TEST_REPLY
    run(scenario())

    log = svc.log_text()
    assert re.search(r"^recv message: : " + PREFIX.decode() +
                     r"PiboSetTitle \(its argument of 32 bytes is not logged\)\r$", log, re.M)
    assert re.search(r"^recv message: : " + PREFIX.decode() + r"\(a text of 23 bytes that names no command\)\r$",
                     log, re.M)
    assert "110101198805120019" not in log and "Wang" not in log
    assert ("[Log] commands is neither whole nor without_arguments" in log) != understood
    if build.is_windows:
        return  # files there take the permissions of their folder
    log_dir = svc.dir / "log"
    assert stat.S_IMODE(log_dir.stat().st_mode) == 0o700
    assert {stat.S_IMODE(p.stat().st_mode) for p in log_dir.iterdir()} == {0o600}
    # So are the files the device libraries write inside the service, such as the card's photo.
    status = (Path("/proc") / str(svc.proc.pid) / "status").read_text()
    assert re.search(r"^Umask:\s+0077$", status, re.M)


# No commands, so each is answered with the test reply. Every line is cut at 256 bytes, so texts of
# 1 KiB between the large ones fill the log as fast with far fewer bytes to send (under Wine too).
LARGE = "large " + "u" * (64 * 1024 - 6)
MEDIUM = "medium " + "m" * (1024 - 7)


async def flood_until(done, seconds):
    """A page that sends texts of 64 KiB (and 1 KiB between them) as fast as they are answered, and
    programs that open a WebSocket and leave at once, until `done()` or for at most `seconds`."""
    stop = asyncio.Event()

    async def page():
        pc = await connect("/pc")
        sent = 0
        while not stop.is_set():
            await pc.send(LARGE if sent % 16 == 0 else MEDIUM)
            assert await recv_json(pc) == TEST_REPLY
            sent += 1
        await pc.close()

    async def come_and_go():
        while not stop.is_set():
            ws = await connect("/")
            await ws.close()

    async def watch():
        deadline = asyncio.get_running_loop().time() + seconds
        while not done() and asyncio.get_running_loop().time() < deadline:
            await asyncio.sleep(0.25)
        stop.set()

    await asyncio.gather(page(), come_and_go(), come_and_go(), watch())


def test_a_flood_leaves_the_reserve_to_the_crash_guardian_and_start_lines(guarded, build):
    # The day's bound lowered to 1 MiB: every line but the service's own stops at 0.9 MiB.
    g = guarded(env={"VANTREL_LOG_BOUND_MIB": "1", "VANTREL_VIRTUAL_WEBVIEW_CRASH_ON": "wkeCreateWebWindow"})
    messages_stopped = "received messages are no longer logged today"
    run(flood_until(lambda: messages_stopped in g.log_text(), 90), timeout=120)

    async def errors_past_the_limit():
        # Errors are other lines: the few bytes the messages left below the limit take some of them.
        pc = await connect("/pc")
        for _ in range(10):
            await pc.send(camera_command("PiboSetResolution", "640*480"))
            message, _ = await next_message(pc, "Error")
            assert message == RESOLUTION_ERROR
    run(errors_past_the_limit())
    flooded = g.log_text()
    assert messages_stopped in flooded
    assert "from here on today only the service's start, exit, crash, guardian, device host and settings lines" in flooded, \
        flooded[-2000:]
    # Message lines are cut at 256 bytes with their size.
    received = re.findall(r"^recv message: : [0-9:]+ (.*)\r$", flooded, re.M)
    assert received and all(len(text) < 300 for text in received)
    assert LARGE[:256] + " ... (65536 bytes)" in received

    # Past the bound of the flood, the crash, the guardian's restart and the new start are written.
    # (the web view library runs in the service itself; the makers' libraries run in device hosts)
    dropped = crash_through('{"method":"PiboExtendUrl","param":"http://127.0.0.1:8080/pad.html"}')
    seconds_until_started_again(g, dropped, 1, timeout=60)
    assert g.wait_for_log("the previous run ended by a crash in ", timeout=30)
    after = g.log_text()[len(flooded):]
    assert re.search(r"^crash: [0-9:]+ .* in " + re.escape(build.libs["webview"]), after, re.M), after
    assert re.search(r"^guardian: [0-9:]+ the service ended by ", after, re.M), after
    assert re.search(r"^start: [0-9:]+ Vantrel ", after, re.M), after
    # The whole day stays within its bound (the crash line is written outside the log's count).
    log_files = list((g.svc.dir / "log").glob("[0-9]*_[0-9]*_[0-9]*.txt"))
    assert sum(path.stat().st_size for path in log_files) < (1 << 20) + 4096
