"""The page on the pad's screen through the running service of each build, with the virtual web view."""
import asyncio
import time

import pytest

from conftest import connect, recv_json, run
from pad_control import (  # noqa: F401 (pad_port and two_monitors are fixtures)
    command, extern_window, library_file, message_boxes, pad_control, pad_env, pad_monitor_unplugged, pad_port,
    two_monitors, use_library, webview_calls, wintool)

EXTENDED_MODE_ERROR = {"typeName": "Error", "message": "Please confirm extended mode is set or not"}


def test_without_the_pad_monitor_the_page_opens_where_it_is_and_the_page_is_told(make_service, tmp_path, pad_port,
                                                                                   two_monitors):
    svc = make_service(env=pad_env(tmp_path, pad_port))

    async def visit(nth, expect_error, pad):
        pc = await connect("/pc")
        pad.wait_for_call("PiboOpenDevice", count=nth)  # the connection hook has run
        await pc.send(command("PiboExtendUrl", "http://127.0.0.1/pad.html"))
        await pc.send("ping")
        first = await recv_json(pc)
        if expect_error:
            assert first == EXTENDED_MODE_ERROR
            first = await recv_json(pc)
        assert first == {"typeName": "test"}
        await pc.close()
        # The clean-up closes the page, then every connection it knows: let it end before the
        # next visit.
        pad.wait_for_call("PiboCloseWindow", count=nth)
        await asyncio.sleep(0.3)

    with pad_control(pad_port) as pad:
        run(visit(1, expect_error=False, pad=pad))
        with pad_monitor_unplugged(svc.build):
            run(visit(2, expect_error=True, pad=pad))
            if svc.build.is_windows:
                assert extern_window(svc.build)[:2] == ["1280", "0"]  # not moved off the monitor it was on
        # Every "/pc" connection looks at the monitors afresh: the pad's monitor is back.
        run(visit(3, expect_error=False, pad=pad))
    views = webview_calls(svc)
    assert [v.split(" -> ")[0].split("width=")[1] for v in views if v.startswith("wkeCreateWebWindow")] == \
        ["800 height=600", "0 height=0", "800 height=600"]
    assert svc.log_text().count("Please confirm extended mode is set or not") == 1


def test_a_pad_monitor_that_comes_after_the_page_is_found_by_the_command_that_needs_it(make_service, tmp_path,
                                                                                         pad_port, two_monitors):
    # A pad or a display adapter plugged in while the page is open, or a display list that was not
    # complete when the page came: the command looks again before it answers the error.
    svc = make_service(env=pad_env(tmp_path, pad_port))

    async def scenario(pad):
        with pad_monitor_unplugged(svc.build):
            pc = await connect("/pc")
            pad.wait_for_call("PiboOpenDevice", count=1)  # the connection hook's look found one monitor
        await pc.send(command("PiboExtendUrl", "http://127.0.0.1/pad.html"))
        await pc.send("ping")
        assert await recv_json(pc) == {"typeName": "test"}

    with pad_control(pad_port) as pad:
        run(scenario(pad))
    views = webview_calls(svc)
    assert [v.split(" -> ")[0].split("width=")[1] for v in views if v.startswith("wkeCreateWebWindow")] == \
        ["800 height=600"]
    assert "Please confirm extended mode is set or not" not in svc.log_text()
    if svc.build.is_windows:
        assert extern_window(svc.build)[:2] == ["1280", "0"]  # moved onto the pad's monitor


def test_each_page_replaces_the_last(make_service, tmp_path, pad_port, two_monitors):
    svc = make_service(env=pad_env(tmp_path, pad_port))
    long_url = "http://127.0.0.1/pad.html?" + "q" * 1000

    async def scenario(pad):
        pc = await connect("/pc")
        pad.wait_for_call("PiboOpenDevice")
        await pc.send(command("PiboExtendUrl", "FiLe:///tmp/pad.html"))
        await pc.send(command("PiboRegisterBtn", "0@0@1@1@9@"))
        await pc.send(command("PiboExtendUrl", "fil"))  # closes the first page and forgets its buttons
        await pc.send(command("PiboExtendUrl", long_url))
        await pc.send(command("PiboExtendUrl", ""))
        await pc.send(command("PiboCloseUrl"))
        await pc.send(command("PiboCloseUrl"))  # no page left: nothing more happens
        await pc.send("ping")
        assert await recv_json(pc) == {"typeName": "test"}
        pad.send("event 9")
        pad.send("event 2")
        assert await recv_json(pc) == {"typeName": "PiboCancel"}  # no button 9 any more
        if svc.build.is_windows:
            assert extern_window(svc.build) == ["1280", "0", "800", "600", "0"]  # hidden with its page
        return pad.calls()

    with pad_control(pad_port) as pad:
        calls = run(scenario(pad))
    assert calls.count("PiboCloseWindow") == 3  # before each page after the first

    loads = [v for v in webview_calls(svc) if v.startswith(("wkeLoad", "wkeDestroy", "wkeInitializeEx"))]
    assert loads == [
        "wkeInitializeEx settings=null", 'wkeLoadFile view=1 url="FiLe:///tmp/pad.html"',
        "wkeDestroyWebWindow view=1",
        "wkeInitializeEx settings=null", 'wkeLoadURL view=2 url="fil"',
        "wkeDestroyWebWindow view=2",
        "wkeInitializeEx settings=null", f'wkeLoadURL view=3 url="{long_url}"',  # whole, however long
        "wkeDestroyWebWindow view=3",
        "wkeInitializeEx settings=null", 'wkeLoadURL view=4 url=""',
        "wkeDestroyWebWindow view=4",
    ]


def test_two_pages_asking_at_once_leave_no_view_behind(make_service, tmp_path, pad_port, two_monitors):
    svc = make_service(env=pad_env(tmp_path, pad_port))

    async def scenario(pad):
        first, second = await connect("/pc"), await connect("/pc")
        pad.wait_for_call("PiboOpenDevice", count=2)
        for _ in range(3):  # the two requests race; three rounds make a lost view all but certain to show
            await asyncio.gather(first.send(command("PiboExtendUrl", "http://127.0.0.1/a.html")),
                                 second.send(command("PiboExtendUrl", "http://127.0.0.1/b.html")))
            await asyncio.sleep(0.3)
        await first.send(command("PiboCloseUrl"))
        await first.send("ping")
        assert await recv_json(second) == {"typeName": "test"}  # replies go to the newest "/pc" page

    with pad_control(pad_port) as pad:
        run(scenario(pad))
    views = webview_calls(svc)
    created = [v.split(" -> ")[1] for v in views if v.startswith("wkeCreateWebWindow")]
    destroyed = [v.split("wkeDestroyWebWindow ")[1] for v in views if v.startswith("wkeDestroyWebWindow")]
    assert len(created) == 6
    assert sorted(destroyed) == sorted(created)


def test_missing_web_view_functions_are_reported_and_never_called(make_service, tmp_path, pad_port, build,
                                                                  two_monitors):
    svc = make_service(devices=("pad",), env=pad_env(tmp_path, pad_port), start=False)
    use_library(svc, library_file(build, "node_incomplete"), library_file(build, "node"))
    svc.start()

    async def scenario(boxes, pad):
        pc = await connect("/pc")
        pad.wait_for_call("PiboOpenDevice")  # the connection hook has measured the screen
        await pc.send(command("PiboExtendUrl", "http://127.0.0.1/pad.html"))
        await pc.send("ping")  # answered once the page request has been handled
        assert await recv_json(pc, timeout=30) == {"typeName": "test"}
        return boxes.wait(2)

    with message_boxes(svc) as boxes, pad_control(pad_port) as pad:
        seen = run(scenario(boxes, pad))
    assert seen == [("wkeInitializeEx", "wke api not found"), ("wkeShowWindow", "wke api not found")]
    views = webview_calls(svc)
    assert 'wkeLoadURL view=1 url="http://127.0.0.1/pad.html"' in views
    assert not [v for v in views if v.startswith(("wkeInitializeEx", "wkeShowWindow"))]


def test_closing_the_page_window_closes_the_page_and_the_next_page_still_opens(make_service, tmp_path, pad_port,
                                                                              build, two_monitors):
    if not build.is_windows:
        pytest.skip("Alt+F4 and the window menu's Close exist on Windows only")
    svc = make_service(env=pad_env(tmp_path, pad_port))

    async def show(pc, url):
        await pc.send(command("PiboExtendUrl", url))
        await pc.send("ping")  # answered once the page request has been handled
        assert await recv_json(pc) == {"typeName": "test"}

    async def scenario(pad):
        pc = await connect("/pc")
        pad.wait_for_call("PiboOpenDevice")
        await show(pc, "http://127.0.0.1/a.html")
        assert extern_window(build) == ["1280", "0", "800", "600", "1"]
        # What Alt+F4 ends in: WM_CLOSE, posted to the window.
        wintool(build, "close", "wke")
        deadline = time.monotonic() + 10
        while extern_window(build) != ["1280", "0", "800", "600", "0"]:
            assert time.monotonic() < deadline, f"the page window was not hidden: {extern_window(build)}"
            time.sleep(0.1)
        await show(pc, "http://127.0.0.1/b.html")
        assert extern_window(build) == ["1280", "0", "800", "600", "1"]

    with pad_control(pad_port) as pad:
        run(scenario(pad))
    loads = [v for v in webview_calls(svc) if v.startswith(("wkeLoad", "wkeDestroy"))]
    # (the clean-up after the page left may have closed the second page too)
    assert loads[:3] == ['wkeLoadURL view=1 url="http://127.0.0.1/a.html"', "wkeDestroyWebWindow view=1",
                         'wkeLoadURL view=2 url="http://127.0.0.1/b.html"']
