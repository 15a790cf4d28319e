#!/usr/bin/env python3
"""Writes the pictures the thumbnailer's tests wrap in VMS files.

The PNG files are written here, with zlib; the JPEG and GIF files are
encoded by Pillow (python3-pil) from a small picture drawn here. Run it in
this folder; the files it writes are kept in the repository, so the tests
need neither.
"""
import io
import struct
import zlib

from PIL import Image


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, rows, color_type, interlaced=False, claimed=None, level=9):
    """A PNG of `rows` (bytes per row, no filter byte), color type 2 or 6."""
    channels = {2: 3, 6: 4}[color_type]
    if interlaced:
        raw = adam7(width, height, rows, channels)
    else:
        raw = b"".join(b"\0" + row for row in rows)
    w, h = claimed or (width, height)
    header = struct.pack(">IIBBBBB", w, h, 8, color_type, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, level)) + chunk(b"IEND", b""))


def adam7(width, height, rows, channels):
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
              (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    out = b""
    for x0, y0, dx, dy in passes:
        for y in range(y0, height, dy):
            line = b"".join(rows[y][x * channels:(x + 1) * channels]
                            for x in range(x0, width, dx))
            if line:
                out += b"\0" + line
    return out


def drawing(width, height, alpha=False):
    """Rows of a picture: a blue field, a red disc, a green bar."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            dx, dy = x - width // 3, y - height // 2
            if dx * dx + dy * dy < (height // 3) ** 2:
                pixel = (220, 30, 30, 255)
            elif width * 2 // 3 < x < width * 5 // 6:
                pixel = (30, 180, 60, 160)
            else:
                pixel = (40, 60, 200, 0 if alpha and y < height // 4 else 255)
            row += bytes(pixel if alpha else pixel[:3])
        rows.append(bytes(row))
    return rows


def image(width, height):
    picture = Image.new("RGB", (width, height))
    picture.putdata([tuple(row[i:i + 3]) for row in drawing(width, height)
                     for i in range(0, len(row), 3)])
    return picture


def save(name, data):
    assert len(data) <= 65535, (name, len(data))
    with open(name, "wb") as f:
        f.write(data)


def encoded(picture, kind, **options):
    out = io.BytesIO()
    picture.save(out, kind, **options)
    return out.getvalue()


save("rgb.png", png(300, 150, drawing(300, 150), 2))
save("small.png", png(16, 16, drawing(16, 16), 2))
save("alpha.png", png(200, 100, drawing(200, 100, alpha=True), 6))
save("interlaced.png", png(120, 80, drawing(120, 80), 2, interlaced=True))
# Headers that claim far more pixels than the data holds.
save("claims_30000.png", png(8, 8, drawing(8, 8), 2, claimed=(30000, 30000)))
save("claims_8192.png", png(8, 8, drawing(8, 8), 2, claimed=(8192, 8192)))
# The most pixels decoded: 4096 by 4096, all of them there.
save("most.png", png(4096, 4096, [bytes(4096 * 3)] * 4096, 2))

photo = image(400, 300)
save("baseline.jpg", encoded(photo, "JPEG", quality=80))
save("progressive.jpg", encoded(photo, "JPEG", quality=80, progressive=True))
save("cmyk.jpg", encoded(image(300, 200).convert("CMYK"), "JPEG", quality=80))
# Stored 300 by 150, shown turned a quarter clockwise: 150 by 300.
exif = Image.Exif()
exif[0x0112] = 6
save("turned.jpg", encoded(image(300, 150), "JPEG", quality=80, exif=exif.tobytes()))
# A large photograph within the 65,535 bytes, for the timings.
large = image(3000, 2000)
save("large.jpg", next(data for data in (encoded(large, "JPEG", quality=q, optimize=True)
                                         for q in range(90, 0, -5)) if len(data) <= 65535))

gif = image(200, 100).convert("P", palette=Image.ADAPTIVE, colors=16)
save("still.gif", encoded(gif, "GIF"))
frames = [image(160, 120).rotate(angle).convert("P", palette=Image.ADAPTIVE, colors=16)
          for angle in (0, 90, 180)]
save("animated.gif", encoded(frames[0], "GIF", save_all=True, append_images=frames[1:],
                             duration=100, loop=0))

# Kinds no loader here is trusted with.
save("pixmap.xpm", b'/* XPM */\nstatic char *x[] = {\n"2 2 1 1",\n". c #ff0000",\n"..",\n".."};\n')
save("drawing.svg", b'<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">'
     b'<rect width="64" height="64" fill="red"/></svg>\n')

# A JPEG and a GIF whose headers claim far more pixels than they hold.
jpeg = bytearray(open("baseline.jpg", "rb").read())
frame = jpeg.index(b"\xff\xc0")
jpeg[frame + 5:frame + 9] = struct.pack(">HH", 60000, 60000)
save("claims_60000.jpg", bytes(jpeg))
still = bytearray(open("still.gif", "rb").read())
still[6:10] = struct.pack("<HH", 65535, 65535)
save("claims_65535.gif", bytes(still))
