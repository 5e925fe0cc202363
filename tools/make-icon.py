#!/usr/bin/env python3
"""Writes the program's icon MAINICON: one 32 x 32 image, 24 bits per pixel.

    tools/make-icon.py common/MAINICON.ico

The image is a blue tile with a white "V" above a white bar.
"""
import struct
import sys

SIZE = 32
BLUE = (0xC8, 0x5A, 0x1E)  # B, G, R
DARK = (0x78, 0x32, 0x0A)
WHITE = (0xFF, 0xFF, 0xFF)


def pixel(x, y):
    """Colour of pixel (x, y), y counted from the top."""
    if x in (0, SIZE - 1) or y in (0, SIZE - 1):
        return DARK
    # The two strokes of the V from (6, 5) and (25, 5) down to (15.5, 22).
    for left_stroke in (True, False):
        top_x = 6 if left_stroke else 25
        t = (y - 5) / 17
        if 0 <= t <= 1:
            centre = top_x + (15.5 - top_x) * t
            if abs(x - centre) <= 2.0:
                return WHITE
    if 25 <= y <= 27 and 7 <= x <= 24:
        return WHITE
    return BLUE


def icon():
    rows = []
    for y in reversed(range(SIZE)):  # bottom-up rows
        rows.append(b"".join(bytes(pixel(x, y)) for x in range(SIZE)))
    xor = b"".join(rows)
    mask = bytes(SIZE * SIZE // 8)  # every pixel opaque
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 24, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 24, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as out:
        out.write(icon())
