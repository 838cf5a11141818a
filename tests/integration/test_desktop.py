"""The Linux build's desktop companion on the two-monitor test display: the built-in web view for the
pad's screen, the question about a page and the tray icon."""
import os
import signal

from conftest import connect, recv_json, recv_until, run
from desktop_control import (companion_pid, desktop_service, pad_page, served_pages, wait_for_no_window,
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


def test_without_a_web_view_library_the_page_opens_in_the_built_in_view_on_the_pads_monitor(
        make_service, build, tmp_path, two_monitors):
    svc = desktop_service(make_service, build, devices=())
    with pad_site(tmp_path) as site:
        async def scenario():
            pc = await connect("/pc")
            window = await open_pad_page(pc, f"{site}/pad.html")
            assert window_geometry(window) == PAD_MONITOR
            await pc.send(command("PiboCloseUrl"))
            wait_for_no_window(PAGE_WINDOW)
        run(scenario(), timeout=120)
    log = svc.log_text()
    assert "built-in web view" in log
    assert f"recv message: : " in log and PAD_PAGE_TEXT in log
    assert "admitted http://127.0.0.1:" in log and " as /sign" in log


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
            await pc.send("ping")  # the service goes on
            assert await recv_until(pc, "test") == {"typeName": "test"}
            window = await open_pad_page(pc, f"{site}/pad.html?again")
            assert window_geometry(window) == PAD_MONITOR
            assert companion_pid(svc, nth=2) != first
        run(scenario(), timeout=180)
    assert svc.proc.poll() is None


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
