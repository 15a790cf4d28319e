#!/usr/bin/env python3
"""Asks a desktop thumbnail service for the thumbnails of some files, as a
file manager does, and prints one line for each file: its name, what the
service answered ("ready" or "failed"), and the thumbnail in the cache
under the MD5 of the file's URI: its size, and whether its Thumb::URI is
the file's ("WIDTHxHEIGHT uri"), or "none".

    thumbnail_service.py tumbler FLAVOR TYPE FILE...   tumbler on the session bus
    thumbnail_service.py gnome FLAVOR TYPE FILE...     GNOME's thumbnail factory

FLAVOR is normal or large; TYPE is the files' MIME type, as the file
manager would have found it. Ends with status 2 when the service does not
answer within its time.
"""
import hashlib
import os
import struct
import sys
import zlib

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ANSWER_SECONDS = 30


def tumbler(flavor, mime, uris):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    proxy = Gio.DBusProxy.new_sync(bus, Gio.DBusProxyFlags.NONE, None,
                                   "org.freedesktop.thumbnails.Thumbnailer1",
                                   "/org/freedesktop/thumbnails/Thumbnailer1",
                                   "org.freedesktop.thumbnails.Thumbnailer1", None)
    outcome = {}
    loop = GLib.MainLoop()
    state = {"handle": None, "finished": False}

    def on_signal(_proxy, _sender, signal, parameters):
        values = parameters.unpack()
        if state["handle"] is not None and values[0] != state["handle"]:
            return
        if signal == "Ready":
            for uri in values[1]:
                outcome[uri] = "ready"
        elif signal == "Error":
            for uri in values[1]:
                outcome[uri] = "failed"
        elif signal == "Finished":
            state["finished"] = True
            loop.quit()

    proxy.connect("g-signal", on_signal)
    handle = proxy.call_sync("Queue", GLib.Variant("(asasssu)", (uris, [mime] * len(uris),
                                                                 flavor, "foreground", 0)),
                             Gio.DBusCallFlags.NONE, ANSWER_SECONDS * 1000, None)
    state["handle"] = handle.unpack()[0]
    GLib.timeout_add_seconds(ANSWER_SECONDS, loop.quit)
    loop.run()
    if not state["finished"]:
        return None
    # The service still answers after the hostile files.
    proxy.call_sync("GetSupported", None, Gio.DBusCallFlags.NONE, ANSWER_SECONDS * 1000, None)
    return outcome


def gnome(flavor, mime, uris):
    gi.require_version("GnomeDesktop", "3.0")
    from gi.repository import GnomeDesktop  # pylint: disable=import-outside-toplevel
    size = {"normal": GnomeDesktop.DesktopThumbnailSize.NORMAL,
            "large": GnomeDesktop.DesktopThumbnailSize.LARGE}[flavor]
    factory = GnomeDesktop.DesktopThumbnailFactory.new(size)
    outcome = {}
    for uri in uris:
        info = Gio.File.new_for_uri(uri).query_info("time::modified", 0, None)
        mtime = info.get_attribute_uint64("time::modified")
        if not factory.can_thumbnail(uri, mime, mtime):
            outcome[uri] = "failed"
            continue
        try:
            pixbuf = factory.generate_thumbnail(uri, mime, None)
        except GLib.Error:
            pixbuf = None
        if pixbuf is None:
            factory.create_failed_thumbnail(uri, mtime, None)
            outcome[uri] = "failed"
        else:
            factory.save_thumbnail(pixbuf, uri, mtime, None)
            outcome[uri] = "ready"
    return outcome


def cached(flavor, uri):
    """The thumbnail of `uri` in the cache, described."""
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache")
    path = os.path.join(cache, "thumbnails", flavor, hashlib.md5(uri.encode()).hexdigest() + ".png")
    try:
        with open(path, "rb") as f:
            png = f.read()
    except FileNotFoundError:
        return "none"
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        return "not-a-png"
    width, height = struct.unpack(">II", png[16:24])
    texts = {}
    at = 8
    while at + 8 <= len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        data = png[at + 8:at + 8 + length]
        if kind == b"tEXt":
            key, _, value = data.partition(b"\0")
            texts[key] = value
        elif kind == b"zTXt":
            key, _, rest = data.partition(b"\0")
            texts[key] = zlib.decompress(rest[1:])
        at += 12 + length
    named = "uri" if texts.get(b"Thumb::URI") == uri.encode() else "other-uri"
    return "%dx%d %s" % (width, height, named)


def main():
    service, flavor, mime, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    uris = [Gio.File.new_for_path(path).get_uri() for path in files]
    outcome = {"tumbler": tumbler, "gnome": gnome}[service](flavor, mime, uris)
    if outcome is None:
        print("the service did not finish", file=sys.stderr)
        return 2
    for path, uri in zip(files, uris):
        print(os.path.basename(path), outcome.get(uri, "unanswered"), cached(flavor, uri))
    return 0


if __name__ == "__main__":
    sys.exit(main())
