#!/usr/bin/env python3
"""Writes the service's tray icon: one 64x64, 32-bit image (a pen over a signature line)."""
import struct
import sys

SIZE = 64


def pixel(x, y):
    """BGRA of the pixel at x, y (y counted from the top)."""
    cx, cy = x - 31.5, y - 31.5
    if cx * cx + cy * cy > 31 * 31:
        return (0, 0, 0, 0)
    r, g, b = 0x1F, 0x6F, 0xC8  # blue disc
    # a white pen from the upper right to the lower left
    d = (x + y) - 64
    if abs(d) <= 4 and 14 <= x <= 50:
        r, g, b = 0xFF, 0xFF, 0xFF
    # the signature line
    if 48 <= y <= 50 and 12 <= x <= 52:
        r, g, b = 0xFF, 0xD2, 0x3F
    return (b, g, r, 0xFF)


def main(path):
    rows = []
    for y in range(SIZE - 1, -1, -1):  # bitmaps are stored bottom-up
        rows.append(b"".join(bytes(pixel(x, y)) for x in range(SIZE)))
    xor = b"".join(rows)
    and_mask = bytes(SIZE * SIZE // 8)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = header + xor + and_mask
    icon_dir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(icon_dir + entry + image)


if __name__ == "__main__":
    main(sys.argv[1])
