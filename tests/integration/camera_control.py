"""Runs a service with the virtual camera and looks at the frames it streams.

The virtual camera plays the sample clip of the build (<build>/virtual/sample.avi, red on the left
half, blue on the right) when VANTREL_VIRTUAL_CAMERA names it. Frames are decoded by the build's
camera tool ("camera_tool probe"), which prints their size and the mean colour of each half.
"""
import asyncio
import base64
import json
import shutil
import statistics
import subprocess
import time

import pytest

from conftest import BUILDS, next_message  # noqa: F401  (used by the camera tests)

FRAME = "PiboFrameBase64"
PHOTO = "PiboPhotoBase64"
OPEN_ERROR = {"typeName": "Error", "message": "Failed to open the camera"}
RESOLUTION_ERROR = {"typeName": "Error", "message": "Failed to set the camera resolution"}
RESOLUTIONS = "640*480@800*600@1024*768@1280*720@1600*1200@1920*1080@2048*1536@2560*1440@2592*1944"


def camera_command(name, argument=""):
    return json.dumps({"method": name, "param": argument}, separators=(",", ":"))


def camera_tool():
    """The camera tool of whichever build has one (it runs on this machine for both)."""
    for build in BUILDS:
        for path in (build.dir / "virtual" / "camera_tool", build.dir / "virtual" / "host" / "camera_tool"):
            if path.exists():
                return path
    pytest.skip("no camera tool built")


def probe(base64_text):
    """{"width", "height", "left": [b, g, r], "right": [b, g, r]} of one Base64 JPEG."""
    out = subprocess.run([str(camera_tool()), "probe"], input=base64_text.encode(), capture_output=True, timeout=30)
    assert out.returncode == 0, f"not a JPEG: {base64_text[:40]!r}..."
    return json.loads(out.stdout)


def jpeg_size(base64_text):
    """(width, height) from the JPEG's frame header, or None for a text that is no JPEG."""
    data = base64.b64decode(base64_text + "=" * (-len(base64_text) % 4))
    if data[:2] != b"\xff\xd8":
        return None
    at = 2
    while at + 9 <= len(data) and data[at] == 0xFF:
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            return int.from_bytes(data[at + 7:at + 9], "big"), int.from_bytes(data[at + 5:at + 7], "big")
        at += 2 + length
    return None


def mirrored(picture):
    """True when blue is on the left, where the clip has red."""
    left_b, _, left_r = picture["left"]
    right_b, _, right_r = picture["right"]
    if left_r > left_b + 60 and right_b > right_r + 60:
        return False
    if left_b > left_r + 60 and right_r > right_b + 60:
        return True
    raise AssertionError(f"neither the clip nor its mirror image: {picture}")


def start_camera_service(make_service, tmp_path, clip=True, virtual=True):
    """A service whose virtual camera plays the sample clip, or names a missing file (no camera),
    or, with virtual=False, one that walks the system's own video devices."""
    svc = make_service(start=False, env={"XDG_RUNTIME_DIR": str(tmp_path)})
    svc.env.pop("VANTREL_VIRTUAL_CAMERA", None)
    if clip and virtual:
        shutil.copy2(svc.build.dir / "virtual" / "sample.avi", svc.dir / "sample.avi")
    if virtual:
        svc.env["VANTREL_VIRTUAL_CAMERA"] = str(svc.dir / "sample.avi")
    return svc.start()


async def next_camera_error(ws, timeout=10.0):
    """The next camera error; errors of other devices (the pad's monitor, say) are skipped."""
    while True:
        message, _ = await next_message(ws, "Error", timeout)
        if message in (OPEN_ERROR, RESOLUTION_ERROR):
            return message


async def frames(ws, count, timeout=20.0):
    """The texts of the next `count` frames with their arrival times."""
    out = []
    for _ in range(count):
        message, at = await next_message(ws, FRAME, timeout)
        out.append((message["message"], at))
    return out


async def first_frame_where(ws, condition, within=20):
    """Skips frames until one satisfies `condition` (frames already under way when a command went
    out may show the state before it); returns that frame's text."""
    for _ in range(within):
        message, _ = await next_message(ws, FRAME)
        if condition(message["message"]):
            return message["message"]
    raise AssertionError(f"no such frame among the next {within}")


async def catch_up(ws, fresh=0.02, longest=2.0):
    """Reads until a message had to be waited for: what was queued while the test was busy is gone.
    A stream faster than `fresh` never makes the reader wait; reading for `longest` seconds empties
    any queue there is (queued frames are read in well under a millisecond each)."""
    ends = time.monotonic() + longest
    while time.monotonic() < ends:
        started = time.monotonic()
        await asyncio.wait_for(ws.recv(), 10.0)
        if time.monotonic() - started > fresh:
            return


async def quiet_for(ws, seconds):
    """The messages that arrive within `seconds`."""
    out = []
    deadline = time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0:
        try:
            out.append(json.loads(await asyncio.wait_for(ws.recv(), left)))
        except asyncio.TimeoutError:
            break
    return out


async def stream_within(ws, seconds, kinds=(FRAME,)):
    """The frames (or the messages of `kinds`) that arrive within `seconds`."""
    return [m for m in await quiet_for(ws, seconds) if m.get("typeName") in kinds]


def mean_spacing_ms(timed_frames):
    """The mean time between frames given as (text, arrival time) pairs, in milliseconds."""
    return 1000 * statistics.mean(b[1] - a[1] for a, b in zip(timed_frames, timed_frames[1:]))
