"""What the interface's generators share: PNG pictures and writing (or, with --check, comparing) the
files they make."""

import os
import struct
import sys
import zlib


def png(size, pixel):
    """A square RGBA picture: pixel(x, y) gives the (r, g, b, a) of each pixel."""
    raw = bytearray()
    for y in range(size):
        raw.append(0)
        for x in range(size):
            raw += bytes(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    return data + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def write(files, script):
    """Writes the files (path: bytes) that differ; with --check only names them and exits with 1."""
    check = "--check" in sys.argv
    stale = []
    for path, data in sorted(files.items()):
        old = open(path, "rb").read() if os.path.exists(path) else None
        if old != data:
            stale.append(os.path.relpath(path))
            if not check:
                with open(path, "wb") as f:
                    f.write(data)
    if check and stale:
        print("not what %s writes: %s" % (script, ", ".join(stale)))
        sys.exit(1)
