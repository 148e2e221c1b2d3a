#!/usr/bin/env python3
"""Draws the web console's logo: a 256 x 256 8-bit RGBA PNG of a dark navy rounded square with two
tilted interlocking rings (blue and violet) around a central disc with a crosshair. Standard
library only; the output is deterministic, so the committed file can be regenerated and compared.

    make-console-logo.py OUT.png
"""
import math
import struct
import sys
import zlib

SIZE = 256
NAVY = (14, 22, 48)
BLUE = (59, 130, 246)
VIOLET = (139, 92, 246)
DISC = (226, 232, 255)


def coverage(distance):
    """Anti-aliased coverage of a pixel whose centre is `distance` inside (+) or outside (-) an edge."""
    return max(0.0, min(1.0, distance + 0.5))


def ring(x, y, tilt, radius_x, radius_y, width):
    """Coverage of an elliptical ring of the given half-axes rotated by `tilt` radians."""
    dx, dy = x - SIZE / 2, y - SIZE / 2
    c, s = math.cos(tilt), math.sin(tilt)
    u, v = dx * c + dy * s, -dx * s + dy * c
    r = math.hypot(u / radius_x, v / radius_y)
    scale = (radius_x + radius_y) / 2
    return coverage(width / 2 - abs(r - 1) * scale)


def blend(under, over, alpha):
    return tuple(under[i] * (1 - alpha) + over[i] * alpha for i in range(3))


def pixel(x, y):
    cx, cy = x + 0.5, y + 0.5
    # The rounded square: corners of radius 48, alpha outside.
    corner = 48
    qx = max(abs(cx - SIZE / 2) - (SIZE / 2 - corner), 0)
    qy = max(abs(cy - SIZE / 2) - (SIZE / 2 - corner), 0)
    square = coverage(corner - math.hypot(qx, qy))
    if square <= 0:
        return (0, 0, 0, 0)
    colour = NAVY
    front = ring(cx, cy, math.radians(30), 92, 46, 12)
    back = ring(cx, cy, math.radians(-30), 92, 46, 12)
    # Interlocking: above the centre line the violet ring lies over the blue one, below it under.
    if cy < SIZE / 2:
        colour = blend(colour, BLUE, front)
        colour = blend(colour, VIOLET, back)
    else:
        colour = blend(colour, VIOLET, back)
        colour = blend(colour, BLUE, front)
    disc = coverage(26 - math.hypot(cx - SIZE / 2, cy - SIZE / 2))
    colour = blend(colour, DISC, disc)
    # The crosshair: two navy bars across the disc and a small hole in its middle.
    if disc > 0:
        bar = max(coverage(2.5 - abs(cx - SIZE / 2)), coverage(2.5 - abs(cy - SIZE / 2)))
        inside = coverage(20 - math.hypot(cx - SIZE / 2, cy - SIZE / 2))
        colour = blend(colour, NAVY, bar * inside)
    return tuple(int(round(c)) for c in colour) + (int(round(255 * square)),)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)
        for x in range(SIZE):
            rows.extend(pixel(x, y))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
