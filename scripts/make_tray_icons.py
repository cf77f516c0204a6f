#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the three tray icons (proxy stopped, running, running with TUN) and writes them as ICO
# files with PNG images at 16, 32 and 64 pixels. Pure Python; run it again after a change:
#   scripts/make_tray_icons.py assets/images/icon
import math
import struct
import sys
import zlib
from pathlib import Path

SUPER = 4  # samples per pixel along each axis


def png(size, pixels):
    raw = b"".join(b"\x00" + bytes(v for px in pixels[y * size:(y + 1) * size] for v in px) for y in range(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def render(size, shade):
    """shade(x, y) -> (r, g, b, a) or None for a point in the unit square."""
    pixels = []
    for py in range(size):
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUPER):
                for sx in range(SUPER):
                    x = (px + (sx + 0.5) / SUPER) / size
                    y = (py + (sy + 0.5) / SUPER) / size
                    c = shade(x, y)
                    if c:
                        a = c[3] / 255.0
                        acc[0] += c[0] * a
                        acc[1] += c[1] * a
                        acc[2] += c[2] * a
                        acc[3] += a
            n = SUPER * SUPER
            alpha = acc[3] / n
            if alpha > 0:
                rgb = [round(acc[i] / acc[3]) for i in range(3)]
            else:
                rgb = [0, 0, 0]
            pixels.append((*rgb, round(alpha * 255)))
    return pixels


def disc(x, y, r=0.46):
    return (x - 0.5) ** 2 + (y - 0.5) ** 2 <= r * r


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def stopped(x, y):
    # A grey ring with a pause sign: the proxy is off.
    if not disc(x, y):
        return None
    if not disc(x, y, 0.36):
        return (120, 124, 130, 255)
    if 0.36 <= x <= 0.45 and 0.32 <= y <= 0.68 or 0.55 <= x <= 0.64 and 0.32 <= y <= 0.68:
        return (120, 124, 130, 255)
    return (235, 236, 238, 255)


def running(x, y):
    # A green disc with a white paper plane arrow: the proxy runs.
    if not disc(x, y):
        return None
    d = min(segment_distance(x, y, 0.28, 0.52, 0.44, 0.68), segment_distance(x, y, 0.44, 0.68, 0.73, 0.33))
    if d <= 0.065:
        return (255, 255, 255, 255)
    return (46, 160, 67, 255)


def tun(x, y):
    # A blue disc with a white shield outline and a bar: the proxy runs with TUN.
    if not disc(x, y):
        return None
    top, bottom = 0.24, 0.78
    inside = top <= y <= bottom and abs(x - 0.5) <= 0.22 * (1 - max(0.0, (y - 0.52) / (bottom - 0.52)) ** 1.5)
    inner = top + 0.07 <= y <= bottom - 0.09 and abs(x - 0.5) <= 0.15 * (1 - max(0.0, (y - 0.52) / (bottom - 0.6)) ** 1.5 if y < bottom - 0.09 else 0)
    if inside and not inner:
        return (255, 255, 255, 255)
    if abs(x - 0.5) <= 0.035 and 0.36 <= y <= 0.62:
        return (255, 255, 255, 255)
    return (37, 99, 235, 255)


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, blob in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + entries + data


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "assets/images/icon")
    out.mkdir(parents=True, exist_ok=True)
    for number, shade in ((1, stopped), (2, running), (3, tun)):
        images = [(size, png(size, render(size, shade))) for size in (16, 32, 64)]
        (out / f"status_{number}.ico").write_bytes(ico(images))


if __name__ == "__main__":
    main()
