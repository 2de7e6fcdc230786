#!/usr/bin/env python3
"""Draws the project's sample image, a 1280x720 test card, as an 8-bit RGBA
PNG: colour bars, a grey ramp, fine and coarse checkers, a centred circle and
cross, and a translucent corner, so that blurs, shifts, flips and alpha are
easy to see. Made from nothing but this script (Python's standard library):

    scripts/make-test-card.py samples/test-card.png
"""
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 1280, 720

BARS = [(235, 235, 235), (235, 235, 16), (16, 235, 235), (16, 235, 16),
        (235, 16, 235), (235, 16, 16), (16, 16, 235)]


def pixel(x, y):
    """The RGBA colour at (x, y), row 0 at the top."""
    cx, cy = WIDTH / 2, HEIGHT / 2
    radius = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
    if abs(radius - 250) < 3 or abs(x + 0.5 - cx) < 1.5 or abs(y + 0.5 - cy) < 1.5:
        return (255, 255, 255, 255)
    if y < 440:
        r, g, b = BARS[x * len(BARS) // WIDTH]
        alpha = 128 if x >= WIDTH - 160 and y < 120 else 255
        return (r, g, b, alpha)
    if y < 540:
        grey = x * 255 // (WIDTH - 1)
        return (grey, grey, grey, 255)
    side = 4 if x < WIDTH // 2 else 40
    dark = ((x // side) + (y // side)) % 2
    return (16, 16, 16, 255) if dark else (235, 235, 235, 255)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-test-card.py OUTPUT.png")
    rows = bytearray()
    for y in range(HEIGHT):
        rows.append(0)  # no filter
        for x in range(WIDTH):
            rows.extend(pixel(x, y))
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    with open(sys.argv[1], "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
                  chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
