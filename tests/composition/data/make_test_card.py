#!/usr/bin/env python3
"""Writes the test card of the frame tests: a 320x180 RGBA PNG image.

Top third: eight colour bars (white, yellow, cyan, green, magenta, red, blue,
black). Middle third: a grey ramp on the left, a sweep of every hue on the
right. Bottom third: a checkerboard of 4-pixel squares, one-pixel lines
(vertical, horizontal and diagonal) and a white disc on half-transparent
black, whose edges show which way each blur runs. Everything else is opaque.

usage: make_test_card.py OUTPUT.png
"""

import colorsys
import struct
import sys
import zlib

WIDTH, HEIGHT = 320, 180
BARS = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0),
        (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]


def pixel(x, y):
    third = HEIGHT // 3
    if y < third:
        return BARS[x * len(BARS) // WIDTH] + (255,)
    if y < 2 * third:
        if x < WIDTH // 2:
            grey = round(255 * x / (WIDTH // 2 - 1))
            return (grey, grey, grey, 255)
        hue = (x - WIDTH // 2) / (WIDTH // 2)
        return tuple(round(255 * c) for c in colorsys.hsv_to_rgb(hue, 1, 1)) + (255,)
    y -= 2 * third
    if x < WIDTH // 3:
        return (255, 255, 255, 255) if (x // 4 + y // 4) % 2 else (32, 32, 32, 255)
    if x < 2 * WIDTH // 3:
        u = x - WIDTH // 3
        on = u % 12 == 0 or y % 12 == 0 or (u - y) % 24 == 0
        return (255, 255, 255, 255) if on else (0, 0, 0, 255)
    cx, cy, r = 5 * WIDTH // 6, third // 2, third // 3
    return (255, 255, 255, 255) if (x - cx) ** 2 + (y - cy) ** 2 <= r * r else (0, 0, 0, 128)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rows = b"".join(b"\0" + bytes(c for x in range(WIDTH) for c in pixel(x, y)) for y in range(HEIGHT))
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows, 9))
           + chunk(b"IEND", b""))
    with open(sys.argv[1], "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
