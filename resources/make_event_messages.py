"""Writes the message table of Vantrel.exe (resource MESSAGETABLE 1), which the event source
"Vantrel" names: each event of platform/event_log.h (1000 to 1003) shows its one text, "%1"."""
import struct
import sys

FIRST, LAST = 1000, 1003


def entry(text):
    data = (text + "\0").encode("utf-16-le")
    data += b"\0" * (-(4 + len(data)) % 4)
    return struct.pack("<HH", 4 + len(data), 1) + data  # 1: the text is UTF-16


def main(out):
    # One block of identifiers; its entries follow the block table.
    table = struct.pack("<I", 1) + struct.pack("<III", FIRST, LAST, 4 + 12)
    table += b"".join(entry("%1\r\n") for _ in range(FIRST, LAST + 1))
    with open(out, "wb") as file:
        file.write(table)


if __name__ == "__main__":
    main(sys.argv[1])
