#!/usr/bin/env python3
"""Draws the service icon, a funnel (a packet filter) in deep blue on a transparent
background, and writes it as a 32x32 32-bit ICO file of 4286 bytes.

The icon is committed as internal/server/favicon.ico; run this script only to redraw it:
    python3 scripts/make_favicon.py internal/server/favicon.ico
"""
import struct
import sys

SIZE = 32
SAMPLES = 4  # per axis, for soft edges
BLUE, GREEN, RED = 217, 68, 0


def inside(x, y):
    """Whether the point (x, y), in pixels from the top-left corner, is part of the funnel."""
    # Rim: a flat band with rounded ends across the top.
    if 4.0 <= y <= 8.0:
        cx = min(max(x, 5.0), 27.0)
        cy = min(max(y, 6.0), 6.0)
        return (x - cx) ** 2 + (y - cy) ** 2 <= 2.0 ** 2
    # Cone: narrows from the rim's width to the spout's over ten rows, below a thin gap.
    if 9.5 <= y <= 19.0:
        t = (y - 9.5) / 9.5
        half = 12.5 - t * (12.5 - 3.0)
        return abs(x - 16.0) <= half
    # Spout, cut at a slant at its end.
    if 19.0 <= y <= 29.0:
        return 13.0 <= x <= 19.0 and y <= 29.0 - (x - 13.0) * 0.5
    return False


def coverage(px, py):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            if inside(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                hits += 1
    return round(255 * hits / (SAMPLES * SAMPLES))


def icon_bytes():
    alpha = [[coverage(x, y) for x in range(SIZE)] for y in range(SIZE)]
    rows = list(reversed(range(SIZE)))  # bottom row first
    pixels = bytearray()
    for y in rows:
        for x in range(SIZE):
            a = alpha[y][x]
            pixels += bytes((BLUE, GREEN, RED, a) if a else (0, 0, 0, 0))
    mask = bytearray()
    for y in rows:
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if alpha[y][x] == 0 else 0)  # 1: transparent
        mask += struct.pack(">I", bits)

    info = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 32, 0, len(pixels), 8504, 8504, 0, 0)
    image = info + pixels + mask
    header = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    data = header + entry + image
    assert len(data) == 4286, len(data)
    return data


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_favicon.py OUTPUT.ico")
    with open(sys.argv[1], "wb") as out:
        out.write(icon_bytes())


if __name__ == "__main__":
    main()
