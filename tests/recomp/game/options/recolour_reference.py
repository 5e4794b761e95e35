#!/usr/bin/env python3
"""Independent check of an outfit recolouring.

Usage: recolour_reference.py [--emit] in.bin out.bin FORMAT WIDTH HEIGHT CLASSIFIER ON0..ON4 COL0..COL4

Computes the expected recoloured colours from the input's own statistics,
decodes the program's output with a plain GX CMPR (or RGB565) decoder and
compares texel by texel with the input's indices painted in the expected
colours; prints "ok" or the first differences. With --emit (RGB565 only) it
writes the expected image to out.bin instead."""
import math
import sys


def expand(v):
    r, g, b = v >> 11 & 31, v >> 5 & 63, v & 31
    return (r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2)


def luma(c):
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]


def hue_sat(c):
    mx, mn = max(c), min(c)
    chroma = mx - mn
    sat = chroma / mx if mx else 0.0
    if chroma == 0:
        return 0.0, sat
    r, g, b = c
    if mx == r:
        h = 60.0 * math.fmod((g - b) / chroma, 6.0)
    elif mx == g:
        h = 60.0 * ((b - r) / chroma + 2.0)
    else:
        h = 60.0 * ((r - g) / chroma + 4.0)
    return (h + 360.0 if h < 0 else h), sat


def region(classifier, c):
    if max(c) < 12:
        return None
    h, s = hue_sat(c)
    green = s > 0.3 and 55 <= h <= 170
    if classifier == 0:
        return 0 if green else None
    if classifier == 1:
        if green:
            return 1
        return 2 if s > 0.12 and 180 <= h <= 275 else None
    if classifier == 2:
        return 3 if s > 0.25 and (h >= 340 or h <= 58) else None
    return 4 if s > 0.4 and (h >= 330 or h <= 28) else None


def recolour(p, target, mean):
    t = [target >> 16 & 255, target >> 8 & 255, target & 255]
    lt = luma(t)
    if lt < 28:
        t = [v + 28 - lt for v in t]
    k = luma(p) / max(1.0, mean)
    c = [k * v for v in t]
    m = max(c)
    if m > 255:
        l = min(255.0, luma(c))
        f = (m - 255) / max(0.001, m - l)
        c = [v + f * (l - v) for v in c]
    c = [min(255.0, max(0.0, v)) for v in c]
    q = lambda v, top: min(top, max(0, int(math.floor(v / 255.0 * top + 0.5))))
    return q(c[0], 31) << 11 | q(c[1], 63) << 5 | q(c[2], 31)


def be16(b, i):
    return b[i] << 8 | b[i + 1]


def palette(c0, c1, four):
    a, b = expand(c0), expand(c1)
    if four:
        return [a, b, tuple((2 * x + y) // 3 for x, y in zip(a, b)), tuple((x + 2 * y) // 3 for x, y in zip(a, b))]
    return [a, b, tuple((x + y) // 2 for x, y in zip(a, b)), None]


def decode_cmpr(data, w, h, colours=None):
    """Texels of a CMPR image; `colours` replaces each block's endpoints while
    its own mode and indices are kept."""
    out = {}
    at = 0
    for ty in range(0, h, 8):
        for tx in range(0, w, 8):
            for sub in range(4):
                c0, c1 = be16(data, at), be16(data, at + 2)
                four = c0 > c1
                if colours is not None:
                    c0, c1 = colours[at // 8]
                pal = palette(c0, c1, four)
                idx = data[at + 4] << 24 | data[at + 5] << 16 | data[at + 6] << 8 | data[at + 7]
                for y in range(4):
                    for x in range(4):
                        i = idx >> (30 - 2 * (y * 4 + x)) & 3
                        out[(tx + (sub & 1) * 4 + x, ty + (sub >> 1) * 4 + y)] = (pal[i], four)
                at += 8
    return out


def main():
    args = sys.argv[1:]
    emit = args[0] == "--emit"
    if emit:
        args = args[1:]
    src = open(args[0], "rb").read()
    fmt, w, h, cls = (int(v) for v in args[2:6])
    on = [v == "1" for v in args[6:11]]
    col = [int(v, 16) for v in args[11:16]]
    if fmt == 4:
        words = [be16(src, i) for i in range(0, len(src), 2)]
    else:
        words = [be16(src, i + j) for i in range(0, len(src), 8) for j in (0, 2)]
    sums, counts = [0.0] * 5, [0] * 5
    for v in words:
        r = region(cls, expand(v))
        if r is not None:
            sums[r] += luma(expand(v))
            counts[r] += 1
    means = [sums[i] / counts[i] if counts[i] else 128.0 for i in range(5)]

    def new(v):
        r = region(cls, expand(v))
        return recolour(expand(v), col[r], means[r]) if r is not None and on[r] else v

    if emit:
        out = bytearray()
        for v in words:
            n = new(v)
            out += bytes((n >> 8, n & 255))
        open(args[1], "wb").write(out)
        return
    got = open(args[1], "rb").read()
    bad = []
    if fmt == 4:
        for i, v in enumerate(words):
            if be16(got, 2 * i) != new(v):
                bad.append("texel %d: %04X, expected %04X" % (i, be16(got, 2 * i), new(v)))
    else:
        colours = []
        for b in range(0, len(src), 8):
            c0, c1 = be16(src, b), be16(src, b + 2)
            n0, n1 = new(c0), new(c1)
            if c0 > c1 and n0 == n1:  # a four-colour block keeps its mode
                n0, n1 = (n0, 0xFFFE) if n0 == 0xFFFF else (n0 + 1, n1)
            colours.append((n0, n1))
        want = decode_cmpr(src, w, h, colours)
        have = decode_cmpr(got, w, h)
        for key in sorted(want):
            if want[key] != have[key]:
                bad.append("texel %s: %s, expected %s" % (key, have[key], want[key]))
    print("ok" if not bad else "\n".join(bad[:8]))


main()
