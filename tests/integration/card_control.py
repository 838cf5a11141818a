"""Drives the virtual card reader (virtual/cardreader) of a running service.

The reader starts in the state given by VANTREL_VIRTUAL_CARD (control lines separated by ";") and
takes further lines on the loopback port VANTREL_VIRTUAL_CARD_PORT once the service has loaded it,
that is from the first card command on. The lines are listed in virtual/cardreader/virtual_reader.h.
"""
import socket
import time
import urllib.parse

CARD_KEYS = ["name", "sex", "birthdate", "address", "idnum", "issue", "effecte", "expired", "nation", "photo"]

# The virtual reader's sample card.
SAMPLE_CARD = {
    "name": "王小明",
    "sex": "男",
    "birthdate": "19880512",
    "address": "北京市东城区景山前街4号",
    "idnum": "110101198805120019",
    "issue": "北京市公安局东城分局",
    "effecte": "20180601",
    "expired": "20380601",
    "nation": "汉",
}


def reader_env(port, *start_lines):
    """The environment of a service whose virtual reader starts with these control lines."""
    return {"VANTREL_VIRTUAL_CARD_PORT": str(port), "VANTREL_VIRTUAL_CARD": ";".join(start_lines)}


class CardReaderControl:
    """One connection to the virtual reader's control port."""

    def __init__(self, port, timeout=20.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise AssertionError(f"the virtual card reader did not open its control port {port}")
                time.sleep(0.05)
        self.file = self.sock.makefile("rwb")

    def send(self, line):
        self.file.write(line.encode() + b"\n")
        self.file.flush()
        answer = self.file.readline().decode().rstrip("\r\n")
        assert not answer.startswith("error"), f"{line!r}: {answer}"
        return answer

    def set_field(self, key, text):
        self.send(f"field {key} {urllib.parse.quote(text, safe='')}")

    def calls(self):
        return self.send("calls").split()

    def count(self, operation):
        return int(self.send(f"count {operation}"))

    def wait_for_calls(self, operation, count, timeout=10.0):
        deadline = time.monotonic() + timeout
        while self.count(operation) < count:
            assert time.monotonic() < deadline, f"fewer than {count} {operation!r} calls: {self.calls()}"
            time.sleep(0.05)

    def close(self):
        self.file.close()
        self.sock.close()
