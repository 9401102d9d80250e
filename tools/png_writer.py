# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes RGBA pictures as PNG files, and PNG pictures into a Windows icon file, for the tools
that draw the program's pictures."""
import struct
import zlib


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(rows):
    """rows: a list of rows, each a list of (r, g, b, a) tuples of 0-255."""
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) +
            _chunk(b"IDAT", zlib.compress(raw, 9)) + _chunk(b"IEND", b""))


def ico(pictures):
    """pictures: (size, png bytes) pairs, sizes up to 256. Windows reads PNG entries as they are."""
    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(header) + 16 * len(pictures)
    directory, data = b"", b""
    for size, picture in pictures:
        side = size % 256  # 0 stands for 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(picture),
                                 offset + len(data))
        data += picture
    return header + directory + data
