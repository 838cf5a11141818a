"""The daily log under what pages send: long texts, control characters, floods."""
import datetime
import re

from camera_control import RESOLUTION_ERROR, camera_command
from conftest import connect, next_message, recv_json, run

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
        for i in range(300):  # about 1.2 MiB of log lines
            await pc.send(f"flood {i:03} " + "f" * 5000)
        for _ in range(300):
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
    assert b" " + b"L" * 4096 + b" ... (262143 bytes)\r\n" in log
    assert max(len(line) for line in lines) < 4200
    # Message lines stop short of 1 MiB, with one line saying so; the rest of the flood is not there.
    assert len(log) < (1 << 20) + 4096
    assert log.count(b"the day's file has reached 1 MiB") == 1
    assert b"flood 000 " in log and b"flood 299 " not in log and b"after the limit" not in log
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
