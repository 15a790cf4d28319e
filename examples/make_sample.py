#!/usr/bin/env python3
"""Writes sample.vms: a VMS file holding a 16x16 PNG of a 'V', stored as vantrel.png."""
import os
import struct
import subprocess
import zlib

MAKE_VMS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "make_vms.sh")

SIZE = 16


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png():
    rows = b""
    for y in range(SIZE):
        row = b"\x00"  # no filter
        for x in range(SIZE):
            # Two strokes that meet at the bottom middle.
            on = abs(x - y / 2) < 1.5 or abs((SIZE - 1 - x) - y / 2) < 1.5
            row += b"\x20\x60\xc0" if on else b"\xff\xff\xff"
        rows += row
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def vms(picture, description):
    return subprocess.run(["bash", MAKE_VMS, description], input=picture,
                          stdout=subprocess.PIPE, check=True).stdout


if __name__ == "__main__":
    with open("sample.vms", "wb") as out:
        out.write(vms(png(), b"image/png vantrel.png"))
