"""The Linux build's desktop companion on the two-monitor test display: the built-in web view for the
pad's screen, the question about a page and the tray icon."""
import asyncio
import os
import signal
import subprocess

import pytest
import websockets

from conftest import WS_URL, connect, recv_until, run
from desktop_control import (SessionBus, click_in, companion_pid, desktop_service, pad_page, served_pages, wait_for_no_window,
                             wait_for_window, window_geometry, x_windows)
from pad_control import command, two_monitors, webview_calls  # noqa: F401 (two_monitors is a fixture)

PAD_MONITOR = (1280, 0, 800, 600)
PAGE_WINDOW = "extern window"
PAD_PAGE_TEXT = "hello from the pad's screen"  # no ':': the service answers it with the test reply


def pad_site(tmp_path):
    pages = tmp_path / "pages"
    pages.mkdir(exist_ok=True)
    (pages / "pad.html").write_text(pad_page(PAD_PAGE_TEXT))
    return served_pages(pages)


async def open_pad_page(pc, url):
    """Opens the page on the pad's screen; returns its window once its page has spoken on "/sign"."""
    await pc.send(command("PiboExtendUrl", url))
    await recv_until(pc, "test", timeout=60)  # the pad page's text, answered to the "/pc" page
    return wait_for_window(PAGE_WINDOW)


@pytest.mark.parametrize("kind", ["http", "file"])
def test_without_a_web_view_library_the_page_opens_in_the_built_in_view_on_the_pads_monitor(
        make_service, build, tmp_path, two_monitors, kind):
    svc = desktop_service(make_service, build, devices=())
    with pad_site(tmp_path) as site:
        url = f"{site}/pad.html" if kind == "http" else f"FILE://{tmp_path / 'pages' / 'pad.html'}"

        async def scenario():
            pc = await connect("/pc")
            if kind == "file":
                # A page from a file has the origin "null": the user is asked each time.
                asking = asyncio.get_running_loop().run_in_executor(None, answer_question, ALLOW)
            window = await open_pad_page(pc, url)
            if kind == "file":
                await asking
            assert window_geometry(window) == PAD_MONITOR
            await pc.send(command("PiboCloseUrl"))
            wait_for_no_window(PAGE_WINDOW)
        run(scenario(), timeout=120)
    log = svc.log_text()
    assert "built-in web view" in log
    assert PAD_PAGE_TEXT in log
    origin = "http://127.0.0.1:" if kind == "http" else "null"
    assert f"admitted {origin}" in log and " as /sign" in log


def test_a_crash_of_the_companion_ends_its_page_alone_and_the_next_page_opens(make_service, build, tmp_path,
                                                                             two_monitors):
    svc = desktop_service(make_service, build, devices=())
    with pad_site(tmp_path) as site:
        async def scenario():
            pc = await connect("/pc")
            await open_pad_page(pc, f"{site}/pad.html")
            first = companion_pid(svc)
            os.kill(first, signal.SIGSEGV)
            wait_for_no_window(PAGE_WINDOW)
            assert svc.wait_for_log(f"the desktop companion ended (killed by signal {int(signal.SIGSEGV)})")
            # The pad page's connection ended with its window, and its goodbye may end the session:
            # the counter's page connects again, as it would.
            again = await connect("/pc")
            await again.send("ping")  # the service goes on
            assert await recv_until(again, "test") == {"typeName": "test"}
            window = await open_pad_page(again, f"{site}/pad.html?again")
            assert window_geometry(window) == PAD_MONITOR
            assert companion_pid(svc, nth=2) != first
        run(scenario(), timeout=180)
    assert svc.proc.poll() is None


def test_an_address_longer_than_the_companions_channel_carries_is_not_shown_and_the_next_page_is(
        make_service, build, tmp_path, two_monitors):
    svc = desktop_service(make_service, build, devices=())
    with pad_site(tmp_path) as site:
        # Each '%' travels as three bytes: 25,000 of them are more than a line of the channel holds.
        too_long = f"{site}/pad.html?" + "%" * 25000

        async def scenario():
            pc = await connect("/pc")
            await pc.send(command("PiboExtendUrl", too_long))
            assert svc.wait_for_log(f"a page's address of {len(too_long)} bytes is longer than the desktop "
                                    "companion's channel carries", timeout=30)
            assert x_windows(PAGE_WINDOW) == []
            window = await open_pad_page(pc, f"{site}/pad.html")
            assert window_geometry(window) == PAD_MONITOR
        run(scenario(), timeout=120)
    assert PAD_PAGE_TEXT in svc.log_text()


def test_a_web_view_library_beside_the_service_still_wins(make_service, build, two_monitors):
    svc = desktop_service(make_service, build, devices=("webview",))

    async def scenario():
        pc = await connect("/pc")
        await pc.send(command("PiboExtendUrl", "http://127.0.0.1/pad.html"))
        await pc.send("ping")  # answered once the page request has been handled
        await recv_until(pc, "test")
    run(scenario())
    assert any(call.startswith("wkeCreateWebWindow") for call in webview_calls(svc))
    assert x_windows(PAGE_WINDOW) == []
    assert "built-in web view" not in svc.log_text()


QUESTION_WINDOW = "ZEKT Multi-function Service"
ALLOW, BLOCK = 0.25, 0.75  # where the two buttons lie along the dialog's foot


def remembered(svc):
    path = svc.dir / "Vantrel.origins"
    lines = path.read_text().splitlines() if path.exists() else []
    return [line for line in lines if line and not line.startswith("#")]


async def status_of(origin):
    """101 when the page of `origin` is let in, else the refusal's status."""
    try:
        ws = await websockets.connect(WS_URL + "/pc", origin=origin, ping_interval=None, open_timeout=120)
    except websockets.exceptions.InvalidStatusCode as refused:
        return refused.status_code
    await ws.close()
    return 101


def answer_question(button):
    """Waits for the question's dialog and presses one of its buttons with the pointer."""
    dialog = wait_for_window(QUESTION_WINDOW)
    click_in(dialog, button, 12)
    wait_for_no_window(QUESTION_WINDOW)


@pytest.mark.parametrize("button, status, kept", [(ALLOW, 101, "allow"), (BLOCK, 403, "block")], ids=["allow", "block"])
def test_the_question_about_a_page_is_answered_in_the_dialog_and_remembered(make_service, build, two_monitors,
                                                                           button, status, kept):
    svc = desktop_service(make_service, build, devices=())

    async def scenario():
        asking = asyncio.ensure_future(status_of("https://counter.example"))
        await asyncio.get_running_loop().run_in_executor(None, answer_question, button)
        first = await asyncio.wait_for(asking, 30)
        again = await status_of("https://counter.example")  # the answer holds: no dialog this time
        return first, again
    assert run(scenario(), timeout=120) == (status, status)
    assert remembered(svc) == [f"https://counter.example {kept}"]
    assert x_windows(QUESTION_WINDOW) == []


def test_a_question_left_unanswered_ends_with_its_wait_and_is_not_remembered(make_service, build, two_monitors):
    svc = desktop_service(make_service, build, devices=(), env={"VANTREL_ASK_SECONDS": "2"})

    async def scenario():
        asking = asyncio.ensure_future(status_of("https://counter.example"))
        await asyncio.get_running_loop().run_in_executor(None, wait_for_window, QUESTION_WINDOW)
        return await asyncio.wait_for(asking, 30)
    assert run(scenario(), timeout=120) == 403
    wait_for_no_window(QUESTION_WINDOW)
    assert svc.wait_for_log("refused https://counter.example: no answer to the question within 2 s")
    assert remembered(svc) == []


@pytest.fixture
def session_bus():
    bus = SessionBus()
    yield bus
    bus.close()


@pytest.mark.parametrize("language, forget, exit_", [("C.UTF-8", "Forget allowed pages", "Exit"),
                                                     ("zh_CN.UTF-8", "忘记已允许的网页", "退出")], ids=["en", "zh"])
def test_the_tray_item_forgets_the_answered_pages_and_its_exit_ends_the_service(make_service, build, two_monitors,
                                                                                session_bus, language, forget, exit_):
    session_bus.start_watcher()
    svc = desktop_service(make_service, build, devices=(), env={**session_bus.env(), "LC_ALL": language},
                          start=False)
    (svc.dir / "Vantrel.origins").write_text("https://counter.example allow\n")
    svc.start()
    item = session_bus.next_item()
    assert session_bus.item_property(*item, "Title") == QUESTION_WINDOW  # the service's name, its tip
    menu = session_bus.item_property(*item, "Menu")
    entries = session_bus.menu_items(item[0], menu)
    assert set(entries) == {forget, exit_}
    assert svc.wait_for_log("the tray icon is shown")

    session_bus.click(item[0], menu, entries[forget])
    answer_question(0.75)  # the confirmation's "Yes", right of "No"
    assert svc.wait_for_log("the user forgot every answered page")
    assert remembered(svc) == []

    # The companion ending is no end of the tray: it is started again, and its new item serves.
    os.kill(companion_pid(svc), signal.SIGKILL)
    item = session_bus.next_item()
    assert svc.wait_for_log("started again for the tray icon")
    menu = session_bus.item_property(*item, "Menu")
    entries = session_bus.menu_items(item[0], menu)
    session_bus.click(item[0], menu, entries[exit_])
    assert svc.proc.wait(timeout=20) == 0
    assert svc.wait_for_log("the tray menu's Exit")


def test_without_a_tray_host_the_service_goes_on_says_so_and_shows_the_icon_when_one_starts(
        make_service, build, two_monitors, session_bus):
    svc = desktop_service(make_service, build, devices=(), env=session_bus.env())
    assert svc.wait_for_log("no tray icon: no tray host runs (no StatusNotifierWatcher on the session bus)")

    async def scenario():
        pc = await connect("/pc")
        await pc.send("ping")
        return await recv_until(pc, "test")
    assert run(scenario()) == {"typeName": "test"}
    # The desktop's panel comes up after the service, as at a login.
    session_bus.start_watcher()
    item = session_bus.next_item()
    assert session_bus.item_property(*item, "Title") == QUESTION_WINDOW
    assert svc.wait_for_log("the tray icon is shown")


def test_a_companion_that_cannot_start_leaves_the_service_without_its_parts_and_says_so(make_service, build,
                                                                                       two_monitors):
    svc = desktop_service(make_service, build, devices=(), start=False)
    # What the system's loader does where the desktop's libraries are missing.
    (svc.dir / "vantrel-desktop").write_text(
        "#!/bin/sh\necho 'vantrel-desktop: error while loading shared libraries: libwebkit2gtk-4.1.so.0' >&2\nexit 127\n")
    svc.start()

    async def scenario():
        statuses = [await status_of("https://counter.example") for _ in range(4)]
        pc = await connect("/pc")
        await pc.send("ping")
        await recv_until(pc, "test")
        return statuses
    assert run(scenario()) == [403] * 4
    log = svc.log_text()
    assert "the desktop companion ended (exit code 127: it could not start" in log
    assert "is not started again" in log
    assert log.count("the desktop companion started") == 3  # then no more tries
    assert "refused https://counter.example: others=ask, and this system has no dialog to ask the user" in log


def test_keys_typed_into_the_question_decide_nothing_but_escape_closes_it(make_service, build, two_monitors):
    svc = desktop_service(make_service, build, devices=())

    def press_keys():
        dialog = wait_for_window(QUESTION_WINDOW)
        subprocess.run(["xdotool", "windowfocus", "--sync", dialog], check=True, timeout=10)
        # The keys reach the dialog in order: had any of them answered, Escape would come too late.
        subprocess.run(["xdotool", "key", "--delay", "100", "Return", "space", "Tab", "Return", "space", "Escape"],
                       check=True, timeout=10)
        wait_for_no_window(QUESTION_WINDOW)

    async def scenario():
        asking = asyncio.ensure_future(status_of("https://counter.example"))
        await asyncio.get_running_loop().run_in_executor(None, press_keys)
        return await asyncio.wait_for(asking, 30)
    assert run(scenario(), timeout=120) == 403
    assert svc.wait_for_log("refused https://counter.example: the user closed the question without an answer")
    assert remembered(svc) == []
