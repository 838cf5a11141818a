"""Reading an identity card through the running service of each build, with the virtual reader."""
import asyncio
import base64
import json
import re
import time

import pytest

from card_control import CARD_KEYS, SAMPLE_CARD, CardReaderControl, reader_env
from conftest import ROOT, connect, free_port, recv_json, run

READ_CARD = '{"method":"PiboReadIDCard","param":""}'
READ_ERROR = {"typeName": "Error", "message": "Failed to read the card"}


@pytest.fixture
def card_service(make_service, build):
    """start(*control_lines, devices=...) -> (service, port of the virtual reader's control)."""
    def start(*lines, devices=("pad", "webview", "cardreader")):
        port = free_port()
        env = reader_env(port, *lines)
        if not build.is_windows:
            # A double-byte code page, as the Windows build has under Wine with code page 936.
            env["LANG"] = "zh_CN.GBK"
        return make_service(env=env, devices=devices), port
    return start


def sample_photo():
    """The virtual reader's sample JPEG (virtual/cardreader/sample_photo.cpp)."""
    source = (ROOT / "virtual" / "cardreader" / "sample_photo.cpp").read_text()
    array = source[source.index("kPhoto[] = {"):]
    return bytes(int(byte, 16) for byte in re.findall(r"0x([0-9a-f]{2})", array[:array.index("};")]))


def pattern_photo(size):
    """The bytes the virtual reader writes for `photo size N` (PatternBytes in termb.cpp)."""
    return bytes((i * 131 + i // 251) & 0xFF for i in range(size))


def as_sent(photo):
    """A photo as the page must receive it."""
    return base64.b64encode(photo).decode().rstrip("=")


def is_card_reply(message):
    return message.get("typeName") == "PiboIDCardInfo" or message == READ_ERROR


async def card_replies(ws, seconds):
    """The card messages and card errors that arrive within `seconds`; anything else is skipped."""
    replies = []
    deadline = time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0:
        try:
            message = json.loads(await asyncio.wait_for(ws.recv(), left))
        except asyncio.TimeoutError:
            break
        if is_card_reply(message):
            replies.append(message)
    return replies


async def next_card(ws, timeout=15.0):
    """The raw text of the next card message; anything else but a card error is skipped."""
    deadline = time.monotonic() + timeout
    while True:
        text = await asyncio.wait_for(ws.recv(), deadline - time.monotonic())
        message = json.loads(text)
        if is_card_reply(message):
            assert message["typeName"] == "PiboIDCardInfo", message
            return text


async def next_test_reply(ws, timeout=5.0):
    deadline = time.monotonic() + timeout
    while True:
        message = await recv_json(ws, deadline - time.monotonic())
        assert not is_card_reply(message), message
        if message == {"typeName": "test"}:
            return


def record_items(text):
    """The card record's members in their order."""
    return json.loads(text, object_pairs_hook=list)[1][1]


async def assert_reads_stopped(reader):
    await asyncio.sleep(0.5)  # an attempt that was under way
    before = reader.count("read")
    await asyncio.sleep(1.0)
    assert reader.count("read") == before, "the reader is still being asked for a card"


def test_a_card_laid_on_later_arrives_once_whole_and_in_utf8(card_service):
    service, port = card_service("card off")

    async def scenario():
        pc = await connect("/pc")
        await pc.send(READ_CARD)
        reader = CardReaderControl(port)
        reader.wait_for_calls("read", 2)
        # The wait pauses between attempts: a second without a card costs a handful of them.
        before = reader.count("read")
        assert await card_replies(pc, 1.0) == []
        assert reader.count("read") - before <= 20
        reader.set_field("issue", 'Bureau "7"\\ 乗\n\t')
        reader.send("card on")
        text = await next_card(pc)
        assert await card_replies(pc, 1.0) == []
        await assert_reads_stopped(reader)
        return text, reader.calls()

    text, calls = run(scenario())
    items = record_items(text)
    assert [key for key, _ in items] == CARD_KEYS
    assert dict(items) == {**SAMPLE_CARD, "issue": 'Bureau "7"\\ 乗\n\t', "photo": as_sent(sample_photo())}
    # The holder's photo does not stay on the disk once it has been sent.
    assert not (service.dir / "zp.jpg").exists()
    assert '"name":"王小明"'.encode() in text.encode()
    assert calls.count("open") == 1 and calls[-1] == "close"


@pytest.mark.parametrize("absent", ["reader unplugged", "no library"])
def test_an_absent_reader_gives_one_error_and_the_next_command_is_served_at_once(card_service, absent):
    if absent == "no library":
        service, _ = card_service(devices=("pad", "webview"))
    else:
        service, port = card_service("reader off")

    async def scenario():
        pc = await connect("/pc")
        await pc.send(READ_CARD)
        assert await card_replies(pc, 1.5) == [READ_ERROR]
        await pc.send("hello")
        await next_test_reply(pc)
        if absent == "reader unplugged":
            CardReaderControl(port).send("reader on")
            await pc.send(READ_CARD)
            await next_card(pc)

    run(scenario())
    log = service.log_bytes().decode("gbk", "replace")
    assert re.search(r'^异常: \d\d:\d\d:\d\d:\d\d\d \{"typeName":"Error","message":"Failed to read the card"\}\r$',
                     log, re.M)


def test_code_2_sends_nothing_and_the_wait_goes_on(card_service):
    service, port = card_service("code 2")

    async def scenario():
        pc = await connect("/pc")
        await pc.send(READ_CARD)
        reader = CardReaderControl(port)
        reader.wait_for_calls("read", 4)
        assert await card_replies(pc, 0.5) == []
        calls = reader.calls()
        # Each attempt asks for the photo and the name only.
        assert calls.count("photo") >= 3 and "sex" not in calls
        reader.send("code 1")
        await next_card(pc)

    run(scenario())


@pytest.mark.parametrize("photo, log_text", [("fail", None), ("missing", "CreateFile failed")])
def test_a_card_without_its_photo_sends_nothing_and_ends_the_command(card_service, photo, log_text):
    service, port = card_service(f"photo {photo}")

    async def scenario():
        pc = await connect("/pc")
        await pc.send(READ_CARD)
        await pc.send("hello")  # read only once the card command has ended
        await next_test_reply(pc)
        assert await card_replies(pc, 0.5) == []
        reader = CardReaderControl(port)
        await assert_reads_stopped(reader)
        assert "close" not in reader.calls()

    run(scenario())
    log = service.log_text()
    if log_text:
        assert re.search(rf"^error: : \d\d:\d\d:\d\d:\d\d\d {log_text}\r$", log, re.M)
    else:
        assert "error: " not in log


@pytest.mark.parametrize("size", [0, 300000])
def test_the_photo_is_sent_whole_whatever_its_size(card_service, size):
    service, port = card_service(f"photo size {size}")

    async def scenario():
        pc = await connect("/pc")
        await pc.send(READ_CARD)
        return await next_card(pc)

    items = dict(record_items(run(scenario())))
    assert items["photo"] == as_sent(pattern_photo(size))
    assert not (service.dir / "zp.jpg").exists()
    if size == 0:
        assert items["photo"] == ""


def test_card_commands_of_two_clients_take_turns_each_opening_the_reader_afresh(card_service):
    service, port = card_service("card off")

    async def scenario():
        pc = await connect("/pc")
        sign = await connect("/sign")
        await pc.send(READ_CARD)
        reader = CardReaderControl(port)
        reader.wait_for_calls("read", 2)
        await sign.send(READ_CARD)
        await asyncio.sleep(0.5)
        reader.send("card on")
        # Both records go to the controlling page, one after the other; each command closes the
        # reader just after its record has gone out.
        await next_card(pc)
        await next_card(pc)
        reader.wait_for_calls("close", 2)
        return reader.calls()

    calls = run(scenario())
    turns = [c for c in calls if c in ("open", "close")]
    assert turns == ["open", "close", "open", "close"]


@pytest.mark.parametrize("leave", ["close frame", "command, then close frame", "command, then goodbye text",
                                   "dropped connection"])
def test_a_client_that_leaves_ends_its_wait(card_service, leave):
    service, port = card_service("card off")

    async def scenario():
        pc = await connect("/pc")
        await pc.send(READ_CARD)
        reader = CardReaderControl(port)
        reader.wait_for_calls("read", 2)
        if leave.startswith("command"):
            # Queued behind the running command, ahead of the goodbye.
            await pc.send('{"method":"PiboCloseCamera","param":""}')
        if leave.endswith("close frame"):
            await pc.close()
        elif leave.endswith("goodbye text"):
            await pc.send("\x03?")
        else:
            pc.transport.abort()
        await assert_reads_stopped(reader)
        # The reader is free for the next page.
        reader.send("card on")
        again = await connect("/pc")
        await again.send(READ_CARD)
        await next_card(again)

    run(scenario())
