#!/usr/bin/python3
"""Writes PNG files with PIL and, beside each, the RGBA8 pixels a PNG loader
must give for it, worked out here from the values put into the file."""
import os
import random
import struct
import sys

from PIL import Image


def save(out, name, image, rgba, **options):
    image.save(os.path.join(out, name + ".png"), **options)
    with open(os.path.join(out, name + ".rgba"), "wb") as f:
        f.write(bytes(rgba))


def main(out):
    rng = random.Random(7)
    w, h = 13, 7

    # 16-bit grey: the loader keeps the high byte of each sample.
    values = [rng.randrange(65536) for _ in range(w * h)]
    img = Image.new("I;16", (w, h))
    img.frombytes(struct.pack("<%dH" % len(values), *values), "raw", "I;16")
    save(out, "gray16", img, [c for v in values for c in (v >> 8, v >> 8, v >> 8, 255)])

    # Palette with a shorter transparency table: entries past it are opaque.
    palette = [rng.randrange(256) for _ in range(16 * 3)]
    trns = bytes(rng.randrange(256) for _ in range(5))
    idx = [rng.randrange(16) for _ in range(w * h)]
    img = Image.new("P", (w, h))
    img.putpalette(palette)
    img.putdata(idx)
    rgba = []
    for i in idx:
        rgba += palette[3 * i:3 * i + 3] + [trns[i] if i < len(trns) else 255]
    save(out, "palette_trns", img, rgba, transparency=trns)

    # Grey with alpha, 8 bits.
    ga = [(rng.randrange(256), rng.randrange(256)) for _ in range(w * h)]
    img = Image.new("LA", (w, h))
    img.putdata(ga)
    save(out, "gray_alpha", img, [c for g, a in ga for c in (g, g, g, a)])

    # One bit a pixel: 0 and 1 widen to 0 and 255.
    bits = [rng.randrange(2) for _ in range(w * h)]
    img = Image.new("1", (w, h))
    img.putdata([b * 255 for b in bits])
    save(out, "gray1", img, [c for b in bits for c in (b * 255,) * 3 + (255,)])

    # RGB without alpha: the filler byte is 255.
    rgb = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(w * h)]
    img = Image.new("RGB", (w, h))
    img.putdata(rgb)
    save(out, "rgb", img, [c for p in rgb for c in p + (255,)])

    # 16-bit RGBA: high bytes.
    vals = [rng.randrange(65536) for _ in range(w * h * 4)]
    raw = struct.pack(">%dH" % len(vals), *vals)
    with open(os.path.join(out, "rgba16.png"), "wb") as f:
        f.write(png_bytes(w, h, 16, 6, raw, w * 8))
    with open(os.path.join(out, "rgba16.rgba"), "wb") as f:
        f.write(bytes(v >> 8 for v in vals))


def png_bytes(w, h, depth, colour, raw, stride):
    # PIL writes no 16-bit RGBA: a plain writer (filter 0 on every row).
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    rows = b"".join(b"\0" + raw[y * stride:(y + 1) * stride] for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    main(sys.argv[1])
