#!/usr/bin/env python3
"""Writes the tutorial's PNG pictures under ../textures/ui/: the screen pointer that turns toward a
stage's target ("tutorial_arrow.png", pointing up before it is turned), the ring drawn unturned over
it ("tutorial_arrow_ring.png"), and the tutorials' window pictures ("tutorial00.png", one per tutorial
in level order). Run it again after changing it: `python3 content/ui/tutorial_images.py`
(`--check` only compares).
"""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TEXTURES = os.path.join(HERE, "..", "textures", "ui")


def encode(width, height, pixel):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw += bytes(max(0, min(255, int(round(v)))) for v in pixel(x + 0.5, y + 0.5))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    return data + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def arrow(x, y):
    """A 64 x 64 arrow pointing up: a triangular head over a shaft, amber with a dark edge."""
    def inside(x, y, grow):
        head = 4 - grow <= y <= 36 + grow and abs(x - 32) <= (y - 4) * 0.8 + grow
        shaft = 34 - grow <= y <= 60 + grow and abs(x - 32) <= 9 + grow
        return head or shaft
    if inside(x, y, 0):
        return (255, 196, 40, 255)
    if inside(x, y, 2.5):
        return (40, 24, 0, 220)
    return (0, 0, 0, 0)


def ring(x, y):
    """A 64 x 64 soft white ring around the arrow's centre."""
    d = math.hypot(x - 32, y - 32)
    a = max(0.0, 1.0 - abs(d - 27) / 4.0)
    return (255, 255, 255, 200 * a)


def first_steps(x, y):
    """A 200 x 200 picture of the yard: sky, sun, a silo and furrowed fields."""
    if y < 110:
        t = y / 110.0
        colour = (90 + 80 * t, 150 + 60 * t, 230)
        if math.hypot(x - 150, y - 40) < 18:
            colour = (255, 225, 90)
        if 40 <= x <= 70 and 40 <= y:
            colour = (200, 200, 205) if int(x) % 10 else (160, 160, 170)
        if math.hypot(x - 55, y - 40) < 15 and y < 40:
            colour = (180, 60, 50)
        return colour + (255,)
    furrow = int((x + (y - 110) * 1.6) / 9) % 2
    colour = (120, 160, 60) if furrow else (95, 135, 45)
    if x > 120:
        colour = (150, 110, 60) if furrow else (125, 90, 50)
    return colour + (255,)


IMAGES = {
    "tutorial_arrow.png": (64, 64, arrow),
    "tutorial_arrow_ring.png": (64, 64, ring),
    "tutorial00.png": (200, 200, first_steps),
}


def write_images(images):
    """Writes each image (name: (width, height, pixel)) under TEXTURES when it changed; with --check
    only lists the changed ones. The exit status: 1 when --check found some."""
    check = "--check" in sys.argv[1:]
    stale = []
    for name, (width, height, pixel) in images.items():
        path = os.path.join(TEXTURES, name)
        data = encode(width, height, pixel)
        old = open(path, "rb").read() if os.path.exists(path) else None
        if old == data:
            continue
        if check:
            stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("out of date: " + ", ".join(stale))
        return 1
    return 0


def main():
    return write_images(IMAGES)


if __name__ == "__main__":
    sys.exit(main())
