"""The camera through the running service of each build, with the virtual camera and a real
WebSocket client."""
import glob
import os
import shutil
import signal

import pytest

from camera_control import (FRAME, OPEN_ERROR, PHOTO, RESOLUTION_ERROR, RESOLUTIONS, camera_command, catch_up,
                            first_frame_where, frames, jpeg_size, mean_spacing_ms, mirrored, next_camera_error,
                            next_message, probe, quiet_for, start_camera_service, stream_within)
from conftest import connect, run, wait_port_free


@pytest.fixture
def camera(make_service, tmp_path):
    return start_camera_service(make_service, tmp_path)


@pytest.fixture
def no_camera(make_service, tmp_path):
    return start_camera_service(make_service, tmp_path, clip=False)


async def mean_interval_ms(ws, size, count=12):
    """Waits for the first frame of `size` (frames during a resize are empty), then measures the
    mean spacing of the next `count` frames, each of which must have that size."""
    await first_frame_where(ws, lambda text: text and jpeg_size(text) == size)
    await catch_up(ws)
    got = await frames(ws, count + 1)
    assert all(jpeg_size(text) == size for text, _ in got)
    return 1000 * (got[-1][1] - got[0][1]) / count


def test_frames_come_at_the_interval_of_the_width_table_and_have_the_size_asked_for(camera):
    async def scenario():
        pc = await connect("/pc")
        await pc.send(camera_command("PiboOpenCamera"))
        # The clip's own size at 60 ms, then sizes from the table with their intervals.
        steps = [(None, (640, 480), 60), ("1280*720", (1280, 720), 100), ("2592*1944", (2592, 1944), 200),
                 ("800*600", (800, 600), 60)]
        for argument, size, interval in steps:
            if argument:
                await pc.send(camera_command("PiboSetResolution", argument))
            mean = await mean_interval_ms(pc, size)
            # Loose bounds: timers are coarse and the machine is shared; the table's steps still show.
            assert 0.75 * interval <= mean <= 1.6 * interval, (argument, mean)
        await pc.close()

    run(scenario(), timeout=120)


def test_one_mirror_command_mirrors_frames_and_photos_and_a_second_restores_them(camera):
    async def scenario():
        pc = await connect("/pc")
        await pc.send(camera_command("PiboOpenCamera"))
        text, _ = await next_message(pc, FRAME)
        while not text["message"]:
            text, _ = await next_message(pc, FRAME)
        assert not mirrored(probe(text["message"]))

        await pc.send(camera_command("PiboSetLRMirror"))
        await catch_up(pc)
        await first_frame_where(pc, lambda t: t and mirrored(probe(t)), within=3)
        # From then on every frame and the photo are mirrored.
        await pc.send(camera_command("PiboTakePhoto"))
        photo, _ = await next_message(pc, PHOTO)
        assert mirrored(probe(photo["message"]))
        assert all(mirrored(probe(t)) for t, _ in await frames(pc, 3))

        await pc.send(camera_command("PiboSetLRMirror"))
        await catch_up(pc)
        await first_frame_where(pc, lambda t: t and not mirrored(probe(t)), within=3)
        assert not any(mirrored(probe(t)) for t, _ in await frames(pc, 3))
        await pc.close()

    run(scenario())


def test_a_photo_comes_right_after_the_next_frame_once(camera):
    async def scenario():
        pc = await connect("/pc")
        # Asked for before the stream runs, the photo waits for the first tick.
        await pc.send(camera_command("PiboTakePhoto"))
        assert not await stream_within(pc, 0.4, (FRAME, PHOTO))
        await pc.send(camera_command("PiboOpenCamera"))
        stream = await stream_within(pc, 1.0, (FRAME, PHOTO))
        kinds = [m["typeName"] for m in stream]
        assert kinds.count(PHOTO) == 1, kinds
        at = kinds.index(PHOTO)
        assert at >= 1 and kinds[at - 1] == FRAME
        assert jpeg_size(stream[at]["message"]) == jpeg_size(stream[at - 1]["message"]) == (640, 480)
        await pc.close()

    run(scenario())


def test_close_stops_the_stream_and_an_open_starts_it_again(camera):
    async def scenario():
        pc = await connect("/pc")
        await pc.send(camera_command("PiboOpenCamera"))
        await frames(pc, 3)
        await pc.send(camera_command("PiboCloseCamera"))
        await quiet_for(pc, 0.3)  # frames already under way
        assert not await stream_within(pc, 0.6)
        await pc.send(camera_command("PiboOpenCamera"))
        await first_frame_where(pc, lambda t: t != "", within=3)
        await pc.close()

    run(scenario())


def test_the_resolution_list_is_offered_when_a_camera_is_present(camera):
    async def scenario():
        pc = await connect("/pc")
        # Present but not open is enough; the stream is not started by asking.
        await pc.send(camera_command("PiboGetResolution"))
        message, _ = await next_message(pc, "PiboResolution")
        assert message["message"] == RESOLUTIONS
        assert not await stream_within(pc, 0.3)
        await pc.close()

    run(scenario())


def test_without_a_camera_open_and_resize_report_errors_and_empty_frames_follow(no_camera):
    async def scenario():
        pc = await connect("/pc")
        await pc.send(camera_command("PiboGetResolution"))
        message, _ = await next_message(pc, "PiboResolution")
        assert message["message"] == ""

        await pc.send(camera_command("PiboOpenCamera"))
        error = await next_camera_error(pc)
        assert error == OPEN_ERROR
        await catch_up(pc)
        got = await frames(pc, 8)
        assert [text for text, _ in got] == [""] * 8
        mean = mean_spacing_ms(got)
        assert 45 <= mean <= 96, mean

        # A resize of the closed camera is an error too, and the stream goes on at the new interval.
        await pc.send(camera_command("PiboSetResolution", "1920*1080"))
        error = await next_camera_error(pc)
        assert error == RESOLUTION_ERROR
        await frames(pc, 2)
        await catch_up(pc)
        got = await frames(pc, 6)
        assert [text for text, _ in got] == [""] * 6
        mean = mean_spacing_ms(got)
        assert 112 <= mean <= 240, mean

        await pc.send(camera_command("PiboCloseCamera"))
        await quiet_for(pc, 0.3)
        assert not await stream_within(pc, 0.5)
        await pc.close()

    run(scenario())
    assert "Failed to open the camera" in no_camera.log_text("gbk")


def test_without_the_virtual_camera_the_system_devices_are_walked(make_service, tmp_path, build):
    # Under Wine DirectShow's video input category is empty; on Linux a machine may have cameras.
    if not build.is_windows and glob.glob("/dev/video*"):
        pytest.skip("this machine has video devices")
    start_camera_service(make_service, tmp_path, virtual=False)

    async def scenario():
        pc = await connect("/pc")
        await pc.send(camera_command("PiboGetResolution"))
        message, _ = await next_message(pc, "PiboResolution")
        assert message["message"] == ""
        await pc.send(camera_command("PiboOpenCamera"))
        error = await next_camera_error(pc)
        assert error == OPEN_ERROR
        await pc.send(camera_command("PiboCloseCamera"))
        await pc.close()

    run(scenario())


def test_a_camera_unplugged_and_plugged_in_again_streams_again_at_the_page_size(camera):
    clip = camera.dir / "sample.avi"
    away = camera.dir / "sample.avi.away"

    async def scenario():
        pc = await connect("/pc")
        await pc.send(camera_command("PiboOpenCamera"))
        await pc.send(camera_command("PiboSetResolution", "800*600"))
        await first_frame_where(pc, lambda text: text and jpeg_size(text) == (800, 600))
        clip.rename(away)  # unplugged
        await first_frame_where(pc, lambda text: not text)
        assert camera.wait_for_log("the camera gives no pictures", timeout=20)
        away.rename(clip)  # plugged in again
        # It is looked for every 3 s; the stream goes on at the size the page set.
        await first_frame_where(pc, lambda text: text and jpeg_size(text) == (800, 600), within=200)
        assert "the camera is back: streaming goes on at 800*600" in camera.log_text()
        await pc.close()

    run(scenario(), timeout=120)


def corrupt_frames(clip, every=2):
    """Breaks the entropy data of every `every`-th frame of an MJPG .avi: an end-of-image marker in
    the middle of its scan, the file's size and index unchanged."""
    data = bytearray(clip.read_bytes())
    at = data.index(b"movi") + 4
    index = 0
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], int.from_bytes(data[at + 4:at + 8], "little")
        if kind == b"LIST":  # into the list: its kind, then its chunks
            at += 12
            continue
        if kind == b"idx1":
            break
        if kind[2:4] == b"dc":
            if index % every == 1:
                scan = data.index(b"\xff\xda", at + 8)
                middle = scan + (at + 8 + size - scan) // 2
                data[middle:middle + 2] = b"\xff\xd9"
            index += 1
        at += 8 + size + (size & 1)
    clip.write_bytes(bytes(data))
    return index


def test_a_corrupt_frame_from_the_camera_gives_an_empty_frame_and_one_log_line(make_service, tmp_path):
    svc = make_service(start=False, env={"XDG_RUNTIME_DIR": str(tmp_path)})
    clip = svc.dir / "sample.avi"
    shutil.copy2(svc.build.dir / "virtual" / "sample.avi", clip)
    assert corrupt_frames(clip) > 4
    svc.env["VANTREL_VIRTUAL_CAMERA"] = str(clip)
    svc.start()

    async def scenario():
        pc = await connect("/pc")
        await pc.send(camera_command("PiboOpenCamera"))
        got = [text for text, _ in await frames(pc, 40)]  # more than one round of the clip
        assert "" in got and any(got)
        assert all(jpeg_size(text) == (640, 480) for text in got if text)
        await pc.close()

    run(scenario())
    assert svc.log_text().count("is not a readable JPEG") == 1


def test_main_thread_commands_are_answered_while_big_frames_are_made(camera):
    """The pad's page opened (work of the main thread) while the camera makes 5-megapixel frames:
    each reply comes, waited for with a bound, and frames go on meanwhile."""
    async def scenario():
        pc = await connect("/pc")
        await pc.send(camera_command("PiboOpenCamera"))
        await pc.send(camera_command("PiboSetResolution", "2592*1944"))
        await first_frame_where(pc, lambda text: text and jpeg_size(text) == (2592, 1944))
        for i in range(5):
            await pc.send(camera_command("PiboExtendUrl", f"http://127.0.0.1/pad{i}.html"))
            await pc.send("ping")  # answered once the command before it has run
            await next_message(pc, "test", timeout=10)
        await first_frame_where(pc, lambda text: text and jpeg_size(text) == (2592, 1944))
        await pc.close()

    run(scenario(), timeout=120)


@pytest.mark.parametrize("resolution", ["640*480", "2592*1944"])
def test_close_during_a_frame_stops_the_stream(camera, resolution):
    async def scenario():
        pc = await connect("/pc")
        await pc.send(camera_command("PiboOpenCamera"))
        await pc.send(camera_command("PiboSetResolution", resolution))
        await first_frame_where(pc, lambda text: text != "")
        await pc.send(camera_command("PiboCloseCamera"))  # the next frame is under way
        await quiet_for(pc, 0.5)
        assert not await stream_within(pc, 0.8)
        await pc.send(camera_command("PiboOpenCamera"))
        await first_frame_where(pc, lambda t: t != "", within=10)
        await pc.close()

    run(scenario(), timeout=120)


def test_exit_during_a_frame_ends_the_service_at_once(camera):
    async def scenario():
        pc = await connect("/pc")
        await pc.send(camera_command("PiboOpenCamera"))
        await pc.send(camera_command("PiboSetResolution", "2592*1944"))
        await first_frame_where(pc, lambda text: text and jpeg_size(text) == (2592, 1944))
        if camera.build.is_windows:
            assert camera.build.wintool("exit-from-tray").returncode == 0
        else:
            os.kill(camera.proc.pid, signal.SIGTERM)
        camera.proc.wait(timeout=10)
        await pc.close()

    run(scenario(), timeout=60)
    assert camera.proc.returncode == 0
    assert wait_port_free(12001)


def test_fastest_pace_streams_faster_than_the_interval(make_service, tmp_path):
    svc = make_service(start=False, env={"XDG_RUNTIME_DIR": str(tmp_path)})
    shutil.copy2(svc.build.dir / "virtual" / "sample.avi", svc.dir / "sample.avi")
    svc.env["VANTREL_VIRTUAL_CAMERA"] = str(svc.dir / "sample.avi")
    (svc.dir / "Vantrel.ini").write_text("[Camera]\npace=fastest\n")
    svc.start()

    async def scenario():
        pc = await connect("/pc")
        await pc.send(camera_command("PiboOpenCamera"))
        await first_frame_where(pc, lambda text: text != "")
        await catch_up(pc)
        got = await frames(pc, 30)
        assert all(jpeg_size(text) == (640, 480) for text, _ in got)
        # The 640x480 interval is 60 ms; frames of the clip's own JPEG cost a few ms.
        assert mean_spacing_ms(got) < 45, mean_spacing_ms(got)
        await pc.send(camera_command("PiboCloseCamera"))
        await quiet_for(pc, 0.5)
        assert not await stream_within(pc, 0.8)
        await pc.close()

    run(scenario())
