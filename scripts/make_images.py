#!/usr/bin/env python3
"""Draws the launcher's own images into resources/: the application icon
(512 x 512, a rounded tile with an isometric block) and the splash glow
(256 x 256 white disc whose alpha falls off as (1 - r/128)^2.6).
Standard library only; run it again after changing the drawing."""
import math
import os
import struct
import zlib


def write_png(path, width, height, pixels):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw.extend(pixels[y * width * 4:(y + 1) * width * 4])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def glow():
    size = 256
    px = bytearray(size * size * 4)
    for y in range(size):
        for x in range(size):
            r = math.hypot(x + 0.5 - 128, y + 0.5 - 128)
            a = 0 if r >= 128 else round(255 * (1 - r / 128) ** 2.6)
            i = (y * size + x) * 4
            px[i:i + 4] = bytes((255, 255, 255, a))
    return size, px


def inside_rounded(x, y, size, radius):
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return math.hypot(x - cx, y - cy) <= radius


def icon():
    size, ss = 512, 3
    px = bytearray(size * size * 4)
    # Isometric block: top, left and right faces around the centre.
    cx, cy, s = 256.0, 262.0, 150.0
    h = s * 0.5
    top = [(cx, cy - s), (cx + s, cy - h), (cx, cy), (cx - s, cy - h)]
    left = [(cx - s, cy - h), (cx, cy), (cx, cy + s), (cx - s, cy + h)]
    right = [(cx, cy), (cx + s, cy - h), (cx + s, cy + h), (cx, cy + s)]

    def inside(poly, x, y):
        hit = False
        for i in range(len(poly)):
            x1, y1 = poly[i]
            x2, y2 = poly[(i + 1) % len(poly)]
            if (y1 > y) != (y2 > y) and x < (x2 - x1) * (y - y1) / (y2 - y1) + x1:
                hit = not hit
        return hit

    for y in range(size):
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    fx = x + (sx + 0.5) / ss
                    fy = y + (sy + 0.5) / ss
                    if not inside_rounded(fx, fy, 512, 112):
                        continue
                    t = fy / 512
                    col = (22 + (14 - 22) * t, 124 + (80 - 124) * t, 214 + (160 - 214) * t)
                    if inside(top, fx, fy):
                        col = (126, 214, 110)
                    elif inside(left, fx, fy):
                        col = (150, 108, 72)
                    elif inside(right, fx, fy):
                        col = (118, 82, 54)
                    acc[0] += col[0]
                    acc[1] += col[1]
                    acc[2] += col[2]
                    acc[3] += 255
            n = ss * ss
            i = (y * size + x) * 4
            a = acc[3] / n
            if a > 0:
                k = 255 / acc[3]
                px[i:i + 4] = bytes((round(acc[0] * k), round(acc[1] * k), round(acc[2] * k), round(a)))
    return size, px


if __name__ == "__main__":
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    os.makedirs(out, exist_ok=True)
    w, p = glow()
    write_png(os.path.join(out, "glow.png"), w, w, p)
    w, p = icon()
    write_png(os.path.join(out, "app.png"), w, w, p)
    # The desktop entry's 256 x 256 icon: 2 x 2 boxes of the big one,
    # averaged with their alpha.
    half = w // 2
    small = bytearray(half * half * 4)
    for y in range(half):
        for x in range(half):
            acc = [0, 0, 0, 0]
            for dy in (0, 1):
                for dx in (0, 1):
                    i = ((2 * y + dy) * w + 2 * x + dx) * 4
                    a = p[i + 3]
                    for c in range(3):
                        acc[c] += p[i + c] * a
                    acc[3] += a
            o = (y * half + x) * 4
            if acc[3]:
                small[o:o + 4] = bytes((acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], acc[3] // 4))
    write_png(os.path.join(out, "velmar-rivivizi-256.png"), half, half, small)
