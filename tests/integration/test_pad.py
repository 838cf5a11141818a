"""The signature pad through the running service of each build, with the virtual pad and web view."""
import asyncio
import base64
import json
import re
import time

import pytest

from conftest import connect, next_message, recv_json, run
from pad_control import (  # noqa: F401 (pad_port and two_monitors are fixtures)
    command, extern_window, library_file, message_boxes, pad_control, pad_env, pad_port, two_monitors,
    unquote, use_library, webview_calls)

DEVICE_ERROR = {"typeName": "Error", "message": "Device connection failed"}
NOT_FOUND_TEXT = "没有找到PiboSignF.dll文件"
MISSING_FUNCTION_TEXT = "定位PiboSignF.dll中的所需函数失败!"


def unpadded_base64(data):
    return base64.b64encode(data).decode().rstrip("=")


async def no_message(ws, within=0.5):
    try:
        msg = await asyncio.wait_for(ws.recv(), within)
    except asyncio.TimeoutError:
        return True
    raise AssertionError(f"unexpected message {msg}")


def test_signing_road_end_to_end(make_service, tmp_path, pad_port, two_monitors):
    svc = make_service(env=pad_env(tmp_path, pad_port))
    image = bytes(range(256)) + b"\x89PNG"  # ends in a pair of bytes, whose "=" must not be sent

    async def scenario(pad):
        pc = await connect("/pc")
        sign = await connect("/sign")
        pad.wait_for_call("PiboOpenDevice")  # the "/pc" connection opened the pad
        await pc.send(command("PiboExtendUrl", "http://127.0.0.1:8080/pad.html"))
        await pc.send(command("PiboRegisterBtn", "10@20@110@60@31@"))
        await pc.send(command("PiboStartSign", "1@2@3@4@5@1@"))
        pad.wait_for_call("PiboStartSign")
        pad.send("image sign " + image.hex())
        pad.send("sign")
        expected = '{"typeName":"PiboSignBase64","message":"' + unpadded_base64(image) + '"}'
        assert await pc.recv() == expected  # no error came first: the pad's monitor was found
        assert await sign.recv() == expected
        if svc.build.is_windows:  # ExternWindow sits on the pad's monitor, shown
            assert extern_window(svc.build) == ["1280", "0", "800", "600", "1"]

    with pad_control(pad_port) as pad:
        run(scenario(pad))
        calls = pad.calls()
    assert not (svc.dir / "sign.png").exists()

    start = next(c for c in calls if c.startswith("PiboStartSign"))
    numbers, path = start.split(" ", 6)[1:6], unquote(start.split(" ", 6)[6])
    assert numbers == ["2", "1", "3", "4", "5"]  # S2 first, then S1
    assert path.endswith(b"sign.png")
    assert "PiboRegisterBtnPosInfo \"10@20@110@60@31@\"" in calls
    assert "PiboSetFingerConfirm 1" in calls
    # The callback is registered after the start, so the signature reaches us.
    assert calls.index(start) < max(i for i, c in enumerate(calls) if c == "PiboRegisterBtnCallBack callback")

    views = webview_calls(svc)
    assert "wkeCreateWebWindow type=2 parent={} x=0 y=0 width=800 height=600 -> view=1".format(
        "wke" if svc.build.is_windows else "window") in views
    assert 'wkeLoadURL view=1 url="http://127.0.0.1:8080/pad.html"' in views
    assert "wkeShowWindow view=1 show=1" in views


@pytest.mark.parametrize("code", [5, 6])
def test_fingerprint_delivers_both_images_to_both_pages(make_service, tmp_path, pad_port, two_monitors, code):
    svc = make_service(env=pad_env(tmp_path, pad_port))
    finger, sign_f = b"finger-" + bytes([code]), b"signature+finger\x00\xff"

    async def scenario(pad):
        pc = await connect("/pc")
        sign = await connect("/sign")
        pad.wait_for_call("PiboOpenDevice")
        await pc.send(command("PiboStartFingerOnly", "7@8@9@10@11@0@"))
        pad.wait_for_call("PiboStartFingerOnly")
        pad.send("image finger " + finger.hex())
        pad.send("image signF " + sign_f.hex())
        pad.send(f"finger {code}")
        for ws in (pc, sign):
            assert json.loads(await ws.recv()) == {"typeName": "PiboFingerBase64", "message": unpadded_base64(finger)}
            assert json.loads(await ws.recv()) == {"typeName": "PiboSignFBase64", "message": unpadded_base64(sign_f)}

    with pad_control(pad_port) as pad:
        run(scenario(pad))
        start = pad.wait_for_call("PiboStartFingerOnly")[0].split(" ")
    assert start[1:6] == ["8", "7", "9", "10", "11"] and start[-1] == "1"
    assert unquote(start[6]).endswith(b"finger.png") and unquote(start[7]).endswith(b"signF.png")
    # Each file goes right after its message has been sent: the pages may see the message first.
    deadline = time.monotonic() + 5
    while (svc.dir / "finger.png").exists() or (svc.dir / "signF.png").exists():
        assert time.monotonic() < deadline, "the image files were not deleted"
        time.sleep(0.05)


def test_pad_events_reach_the_pages_they_are_meant_for(make_service, tmp_path, pad_port, two_monitors):
    svc = make_service(env=pad_env(tmp_path, pad_port))

    async def scenario(pad):
        pc = await connect("/pc")
        sign = await connect("/sign")
        pad.wait_for_call("PiboOpenDevice")
        # Two buttons report 9; one reports 2, which stays the cancel code.
        await pc.send(command("PiboRegisterBtn", "0@0@1@1@9@0@0@2@2@2@5@5@9@9@9@"))
        pad.wait_for_call("PiboRegisterBtnPosInfo")
        for code in (2, 4, 10, 9):
            pad.send(f"event {code}")
        response = {"typeName": "PiboResponse", "message": "9"}
        assert await recv_json(pc) == {"typeName": "PiboCancel"}
        assert await recv_json(pc) == {"typeName": "PiboUnSign",
                                       "message": "Please confirm your signature is input or not"}
        assert [await recv_json(pc), await recv_json(pc)] == [response, response]
        # The sign page never learns of the cancel or the unsigned pad.
        assert [await recv_json(sign), await recv_json(sign)] == [response, response]
        await no_message(sign)
        await no_message(pc)

    with pad_control(pad_port) as pad:
        run(scenario(pad))
    log = svc.log_text()
    assert '{"typeName":"PiboCancele"}' in log
    assert re.search(r'^send message: [\d:]+ \{"typeName":"PiboResponse","message":"10"\}\r$', log, re.M)


def test_chinese_title_reaches_the_pad_in_the_ansi_code_page(make_service, tmp_path, pad_port, build):
    make_service(env=pad_env(tmp_path, pad_port))
    title = "请签名确认"

    async def scenario():
        pc = await connect("/pc")
        await pc.send(command("PiboSetTitle", f"{title}@1@2@3@4@01@"))
        await pc.send(command("PiboMouseEnable", "x"))
        await pc.send(command("PiboStartFinger", "3"))
        # Names match exactly: neither of these starts signing.
        await pc.send(command("pibostartsign", "1@"))
        await pc.send(command("PiboStartSign ", "1@"))
        await pc.send("last")  # the page stays until its commands have run
        await next_message(pc, "test")

    run(scenario())
    with pad_control(pad_port) as pad:
        line = pad.wait_for_call("PiboSetTitle")[0]
        pad.wait_for_call("PiboStartFinger")
        calls = pad.calls()
    text, numbers = line[len("PiboSetTitle "):].rsplit('"', 1)
    expected = title.encode("gbk") if build.is_windows else title.encode("utf-8")  # the locale's code set
    assert unquote(text + '"') == expected
    assert numbers.split() == ["1", "2", "3", "4", "1"]
    assert "PiboMouseEnable 0" in calls  # a number without digits reads as 0
    assert not [c for c in calls if c.startswith(("PiboStartSign", "PiboSetFingerConfirm"))]
    finger = next(c for c in calls if c.startswith("PiboStartFinger ")).split(" ")
    assert finger[1] == "3" and unquote(finger[2]).endswith(b"finger.png") and unquote(finger[3]).endswith(b"signF.png")


def test_disconnect_closes_page_and_pad_and_the_next_use_loads_again(make_service, tmp_path, pad_port, two_monitors):
    svc = make_service(env=pad_env(tmp_path, pad_port))

    async def first_visit(pad):
        pc = await connect("/pc")
        pad.wait_for_call("PiboOpenDevice")  # the connection hook is done
        await pc.send(command("PiboExtendUrl", "http://127.0.0.1/a.html"))
        await pc.send(command("PiboStartSign", "1@1@1@1@1@0@"))
        pad.wait_for_call("PiboStartSign")  # what a page queued and left behind is dropped, not run
        await pc.close()

    async def second_visit(pad):
        # A page on "/sign" alone: no connection hook opens the pad, the command loads it again.
        sign = await connect("/sign")
        await sign.send(command("PiboSetTitle", "again@0@0@0@0@0@"))
        pad.wait_for_call("PiboSetTitle")
        # A second "/sign" client, filed while the first page is there (the page's next command is
        # run after it came, and the look before a command finds the page present): the clean-up of
        # the first one's goodbye closes it too, as its last step, so its end shows that the
        # clean-up has run.
        witness = await connect("/sign")
        pad.send("clear")
        await sign.send(command("PiboSetTitle", "witnessed@0@0@0@0@0@"))
        pad.wait_for_call("PiboSetTitle")
        await sign.close()
        await asyncio.wait_for(witness.wait_closed(), 10)

    with pad_control(pad_port) as pad:
        run(first_visit(pad))
        pad.wait_for_call("PiboCloseDevice")
        calls = pad.calls()
        after_start = calls[[c.startswith("PiboStartSign") for c in calls].index(True):]
        assert [c for c in after_start if c in ("PiboCloseWindow", "PiboCloseDevice")] == \
            ["PiboCloseWindow", "PiboCloseDevice"]
        pad.send("clear")
        run(second_visit(pad))
        # Nothing was started this time, and the page was already closed: neither is closed again.
        assert not [c for c in pad.calls() if c in ("PiboCloseWindow", "PiboCloseDevice", "PiboOpenDevice -> 0")]


def test_missing_pad_library_is_reported_and_the_commands_go_on(make_service, tmp_path, pad_port, two_monitors):
    svc = make_service(devices=("webview",), env=pad_env(tmp_path, pad_port), start=False)
    svc.start()

    async def scenario(boxes):
        pc = await connect("/pc")
        assert await recv_json(pc, timeout=20) == DEVICE_ERROR
        await pc.send(command("PiboStartSign", "1@2@3@4@5@1@"))
        await pc.send(command("PiboCloseUrl"))  # answered only after the start has run its course
        await pc.send("ping")
        assert await recv_json(pc, timeout=30) == {"typeName": "test"}
        return boxes.wait(3)

    with message_boxes(svc) as boxes:
        seen = run(scenario(boxes))
    # One at the connection, one for the finger confirmation, one for the start message.
    assert [text for _, text in seen] == [NOT_FOUND_TEXT] * 3
    assert "Device connection failed" in svc.log_text()


def test_pad_library_without_optional_functions_loads(make_service, tmp_path, pad_port, build):
    svc = make_service(devices=("webview",), env=pad_env(tmp_path, pad_port), start=False)
    use_library(svc, library_file(build, "PiboSignF_without_optional"), library_file(build, "PiboSignF"))
    svc.start()

    async def scenario():
        pc = await connect("/pc")
        for name, argument in (("PiboCloseSign", None), ("PiboStartFinger", "1"), ("PiboMouseEnable", "1"),
                               ("PiboSetTitle", "t@0@0@0@0@0@")):
            await pc.send(command(name, argument))
        await no_message(pc, within=1.0)  # no device error, no message box

    run(scenario())
    with pad_control(pad_port) as pad:
        calls = pad.wait_for_call("PiboSetTitle")
    assert calls and "message box" not in svc.log_text()


def test_pad_library_without_a_required_function_fails_to_load(make_service, tmp_path, pad_port, build):
    svc = make_service(devices=("webview",), env=pad_env(tmp_path, pad_port), start=False)
    use_library(svc, library_file(build, "PiboSignF_without_unregister"), library_file(build, "PiboSignF"))
    svc.start()

    async def scenario(boxes):
        pc = await connect("/pc")
        assert await recv_json(pc, timeout=20) == DEVICE_ERROR
        # A lazy call whose function was found still goes through.
        await pc.send(command("PiboSetTitle", "t@0@0@0@0@0@"))
        await pc.send("ping")  # the page stays until its command has run
        await next_message(pc, "test", timeout=20)
        return boxes.wait(1)

    with message_boxes(svc) as boxes:
        seen = run(scenario(boxes))
        with pad_control(pad_port) as pad:
            calls = pad.wait_for_call("PiboSetTitle")
    assert [text for _, text in seen] == [MISSING_FUNCTION_TEXT]
    assert not [c for c in calls if c.startswith("PiboOpenDevice")]


def test_a_burst_of_pc_connections_without_the_pad_library_opens_one_box(make_service, build, tmp_path, pad_port):
    svc = make_service(devices=("webview",), env=pad_env(tmp_path, pad_port))

    async def scenario():
        first = await connect("/pc")  # on Windows its thread now waits in the box
        if build.is_windows:
            shown = await asyncio.to_thread(build.wintool, "dialog", "20")  # seen, left open
            assert shown.returncode == 0 and NOT_FOUND_TEXT in shown.stdout
        for _ in range(30):  # the reconnects of a page while the box waits for the user
            pc = await connect("/pc")
            await pc.send("ping")
            await next_message(pc, "test", timeout=20)
            await pc.close()
        await first.close()

    run(scenario())
    attempts = svc.log_text("gbk" if build.is_windows else "utf-8").count(NOT_FOUND_TEXT)
    assert attempts >= 31, attempts  # every attempt has its line
    if build.is_windows:
        assert "(the same box is open already)" in svc.log_text()
        pressed = build.wintool("dialog", "5", "1")  # OK
        assert pressed.returncode == 0 and NOT_FOUND_TEXT in pressed.stdout
        # That was the only one: nothing else waits for the user.
        assert build.wintool("dialog", "3").returncode == 1
