#!/usr/bin/env python3
"""Writes the fuzzers' seed inputs: a valid picture and each kind of failure."""
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_VMS = os.path.join(HERE, "..", "tests", "make_vms.sh")


def vms(description=b"image/png photo.png", picture=b"picture", length=None,
        signature=b"DK Picture"):
    stored = len(picture) if length is None else length
    return subprocess.run(["bash", MAKE_VMS, description, b"%d" % stored, signature],
                          input=picture, stdout=subprocess.PIPE, check=True).stdout


EXTRACT = {
    "valid": vms(),
    "largest": vms(picture=bytes(range(256)) * 255 + bytes(255)),
    "trailer": vms() + b"after the picture",
    "empty": b"",
    "short-header": vms()[:703],
    "not-a-picture": vms(signature=b"dk picture"),
    "length-zero": vms(picture=b""),
    "short-picture": vms(picture=b"abc", length=10),
    "no-blank": vms(description=b"image/png"),
    "blank-last": vms(description=b"image/png "),
    "full-description": vms(description=b"image/png " + b"n" * 38),
    "path": vms(description=b"image/png ../up.png"),
    "dot": vms(description=b"image/png ."),
    "control-bytes": vms(description=b"image/png a\x1b[2J\nb.png"),
}

OPTIONS = {
    "help": b"h\0-h",
    "grouped": b"h\0-xh\0file",
    "operand-first": b"h\0file\0-h",
    "end-marker": b"h\0--\0-h",
    "long": b"h\0--help",
    "dash": b"h\0-",
    "empty-argument": b"h\0\0-h",
    "attached": b"o:\0-ofile\0next",
    "separate": b"o:\0-o\0file",
    "missing": b"o:\0-o",
    "leading-colon": b":o:\0-:\0-o",
}

SAMPLES = os.path.join(HERE, "..", "tests", "samples")


def sample(name):
    with open(os.path.join(SAMPLES, name), "rb") as f:
        return f.read()


THUMBNAIL = {
    "png": vms(b"image/png x.png", sample("rgb.png")),
    "png-alpha": vms(b"image/png x.png", sample("alpha.png")),
    "png-interlaced": vms(b"image/png x.png", sample("interlaced.png")),
    "png-claims-too-much": vms(b"image/png x.png", sample("claims_30000.png")),
    "jpeg": vms(b"image/jpeg x.jpg", sample("baseline.jpg")),
    "jpeg-progressive": vms(b"image/jpeg x.jpg", sample("progressive.jpg")),
    "jpeg-turned": vms(b"image/jpeg x.jpg", sample("turned.jpg")),
    "gif": vms(b"image/gif x.gif", sample("still.gif")),
    "gif-animated": vms(b"image/gif x.gif", sample("animated.gif")),
    "xpm-as-png": vms(b"image/png x.png", sample("pixmap.xpm")),
    "unknown-type": vms(b"image/bmp x.bmp", sample("rgb.png")),
    "short-header": vms()[:703],
    "length-zero": vms(picture=b""),
}

for folder, seeds in (("extract", EXTRACT), ("options", OPTIONS), ("thumbnail", THUMBNAIL)):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(path, name), "wb") as out:
            out.write(data)
