#!/usr/bin/env python3
"""Draws the program's icon at every size it ships in and writes the image files.

The picture is defined in fractions of the side, so every size shows the same drawing: a navy
square, a blue-violet disc from 1/8 to 7/8 of the side, and a short white stroke below the centre
leaning right towards its top. The disc's rim fades into the navy over a little under two pixels
at every size, soft at 32 pixels and still crisp at 256; the stroke is only anti-aliased.

Output (into the folder given, settings/icons/ by default):
  32x32.png 64x64.png 128x128.png 128x128@2x.png (256 px)   the PNG images
  icon.ico icon.icns                                          the same PNGs, packed
  window_icon_pixels.inc                                      the 32-pixel RGBA bytes as C++ data

Only the standard library is used, and nothing depends on the time or the machine, so running it
again gives byte-identical files.
"""

import math
import os
import struct
import sys
import zlib

NAVY = (26, 26, 46)
VIOLET = (85, 85, 221)
WHITE = (255, 255, 255)

DISC_RADIUS = 3.0 / 8.0  # of the side; centred
# Across the rim the disc fades from violet to navy over this many pixels, centred on the circle.
# In pixels rather than a share of the side: a fade that grew with the side would blur the large
# images, and one under a pixel would leave the small ones with a stepped, nearly hard rim.
RIM_FADE = 1.75
# The stroke: a segment with round ends, in fractions of the side (x, y; y grows downwards).
STROKE_FROM = (121.5 / 256.0, 192.5 / 256.0)
STROKE_TO = (130.5 / 256.0, 177.5 / 256.0)
STROKE_HALF_WIDTH = 2.5 / 256.0

# Where an edge pixel is sampled: the first 32 points of the R2 low-discrepancy sequence. A
# regular grid would give every mirrored pair of rim pixels the same value and step along the
# nearly straight parts of the circle; these points cover the pixel evenly without either.
PLASTIC = 1.32471795724474602596  # the real root of x^3 = x + 1
SAMPLES = [((0.5 + k / PLASTIC) % 1.0, (0.5 + k / PLASTIC ** 2) % 1.0) for k in range(32)]

# File name for each size; the 256-pixel image doubles as the 128-pixel one at twice the density.
PNG_NAMES = {32: "32x32.png", 64: "64x64.png", 128: "128x128.png", 256: "128x128@2x.png"}
ICNS_TYPES = {32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08"}


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def covered(profile, distance, reach, x, y):
    """How much of pixel (x, y) a shape covers. `distance` is signed (negative inside), `profile`
    turns it into a share at one point, and beyond `reach` of the edge the profile is flat, so a
    pixel whose centre lies further than that plus half a diagonal needs no sampling."""
    d = distance(x + 0.5, y + 0.5)
    if abs(d) >= reach + 0.75:
        return profile(d)
    return sum(profile(distance(x + sx, y + sy)) for sx, sy in SAMPLES) / len(SAMPLES)


def rim(d):
    return min(1.0, max(0.0, 0.5 - d / RIM_FADE))


def solid(d):
    return 1.0 if d < 0 else 0.0


def blend(under, over, share):
    return tuple(u + (o - u) * share for u, o in zip(under, over))


def draw(size):
    """The picture as RGBA bytes, rows top to bottom."""
    centre = size / 2.0
    radius = DISC_RADIUS * size
    ax, ay = STROKE_FROM[0] * size, STROKE_FROM[1] * size
    bx, by = STROKE_TO[0] * size, STROKE_TO[1] * size
    half = STROKE_HALF_WIDTH * size

    def disc_distance(px, py):
        return math.hypot(px - centre, py - centre) - radius

    def stroke_distance(px, py):
        return segment_distance(px, py, ax, ay, bx, by) - half

    out = bytearray()
    for y in range(size):
        for x in range(size):
            colour = blend(NAVY, VIOLET, covered(rim, disc_distance, RIM_FADE / 2, x, y))
            colour = blend(colour, WHITE, covered(solid, stroke_distance, 0.0, x, y))
            out += bytes(int(c + 0.5) for c in colour) + b"\xff"
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rgba, size):
    """Each row with the filter that gives the smallest sum of magnitudes (the usual heuristic)."""
    stride = size * 4
    previous = bytes(stride)
    out = bytearray()
    for y in range(size):
        row = rgba[y * stride:(y + 1) * stride]
        candidates = []
        for kind in range(5):
            filtered = bytearray(stride)
            for i in range(stride):
                left = row[i - 4] if i >= 4 else 0
                up = previous[i]
                upper_left = previous[i - 4] if i >= 4 else 0
                predictor = (0, left, up, (left + up) // 2, paeth(left, up, upper_left))[kind]
                filtered[i] = (row[i] - predictor) & 0xFF
            cost = sum(b if b < 128 else 256 - b for b in filtered)
            candidates.append((cost, kind, filtered))
        cost, kind, filtered = min(candidates, key=lambda c: (c[0], c[1]))
        out.append(kind)
        out += filtered
        previous = row
    return bytes(out)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def encode_png(rgba, size):
    # 8 bits a channel, colour type 6 (RGBA), deflate, adaptive filters, not interlaced.
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(filter_rows(rgba, size), 9)) + chunk(b"IEND", b""))


def encode_ico(pngs):
    sizes = sorted(pngs)
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size in sizes:
        side = 0 if size == 256 else size  # one byte: 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(pngs[size]), offset)
        offset += len(pngs[size])
    for size in sizes:
        out += pngs[size]
    return out


def encode_icns(pngs):
    body = b""
    for size in sorted(pngs):
        body += ICNS_TYPES[size] + struct.pack(">I", 8 + len(pngs[size])) + pngs[size]
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def encode_inc(rgba):
    lines = ["// Generated by tools/icon-gen/icon_gen.py: the 32-pixel icon, RGBA, rows top to bottom."]
    for i in range(0, len(rgba), 16):
        lines.append(" ".join("0x%02x," % b for b in rgba[i:i + 16]))
    return ("\n".join(lines) + "\n").encode("ascii")


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    folder = argv[1] if len(argv) > 1 else os.path.join(here, "..", "..", "settings", "icons")
    os.makedirs(folder, exist_ok=True)

    pixels = {size: draw(size) for size in PNG_NAMES}
    pngs = {size: encode_png(pixels[size], size) for size in PNG_NAMES}
    files = {name: pngs[size] for size, name in PNG_NAMES.items()}
    files["icon.ico"] = encode_ico(pngs)
    files["icon.icns"] = encode_icns(pngs)
    files["window_icon_pixels.inc"] = encode_inc(pixels[32])

    for name, data in sorted(files.items()):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
