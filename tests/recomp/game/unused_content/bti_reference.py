#!/usr/bin/env python3
"""An independent BTI decoder: reads a file, writes width, height (u32 LE)
and the RGBA8 rows, or nothing when the file is refused. Written from the
format's description, sharing no code with the program's decoder."""
import struct
import sys

BLOCKS = {0: (8, 8, 32), 1: (8, 4, 32), 2: (8, 4, 32), 3: (4, 4, 32), 4: (4, 4, 32), 5: (4, 4, 32),
          6: (4, 4, 64), 8: (8, 8, 32), 9: (8, 4, 32), 10: (4, 4, 32), 14: (8, 8, 32)}


def c565(v):
    return ((v >> 11) * 255 // 31, ((v >> 5) & 63) * 255 // 63, (v & 31) * 255 // 31, 255)


def c5a3(v):
    if v & 0x8000:
        return (((v >> 10) & 31) * 255 // 31, ((v >> 5) & 31) * 255 // 31, (v & 31) * 255 // 31, 255)
    return (((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17, ((v >> 12) & 7) * 255 // 7)


def decode(data):
    if len(data) < 32:
        return None
    fmt = data[0]
    w, h = struct.unpack('>HH', data[2:6])
    pfmt = data[9]
    pcount, poff = struct.unpack('>HI', data[10:16])
    ioff, = struct.unpack('>I', data[28:32])
    if not (1 <= w <= 2048 and 1 <= h <= 2048) or ioff >= len(data):
        return None
    pal = []
    for i in range(pcount):
        at = poff + 2 * i
        if at + 2 > len(data):
            break
        v, = struct.unpack('>H', data[at:at + 2])
        pal.append(c5a3(v) if pfmt == 2 else c565(v) if pfmt == 1 else (v & 255, v & 255, v & 255, v >> 8))
    if fmt not in BLOCKS:
        return None
    bw, bh, bsize = BLOCKS[fmt]
    img = [[(0, 0, 0, 0)] * w for _ in range(h)]

    def put(x, y, p):
        if x < w and y < h:
            img[y][x] = p

    def entry(i):
        return pal[i] if i < len(pal) else (0, 0, 0, 0)

    at = ioff
    for by in range(0, h, bh):
        for bx in range(0, w, bw):
            if at + bsize > len(data):
                return None
            blk = data[at:at + bsize]
            at += bsize
            if fmt == 14:
                for q in range(4):
                    s = blk[8 * q:8 * q + 8]
                    a, b = struct.unpack('>HH', s[:4])
                    bits, = struct.unpack('>I', s[4:])
                    p0, p1 = c565(a), c565(b)
                    if a > b:
                        p2 = tuple((2 * p0[k] + p1[k]) // 3 for k in range(3)) + (255,)
                        p3 = tuple((p0[k] + 2 * p1[k]) // 3 for k in range(3)) + (255,)
                    else:
                        p2 = tuple((p0[k] + p1[k]) // 2 for k in range(3)) + (255,)
                        p3 = (0, 0, 0, 0)
                    cols = [p0, p1, p2, p3]
                    for k in range(16):
                        put(bx + (q % 2) * 4 + k % 4, by + (q // 2) * 4 + k // 4, cols[(bits >> (30 - 2 * k)) & 3])
                continue
            for k in range(bw * bh):
                x, y = bx + k % bw, by + k // bw
                nib = (blk[k // 2] >> 4) if k % 2 == 0 else (blk[k // 2] & 15) if fmt in (0, 8) else 0
                if fmt == 0:
                    p = (nib * 17,) * 4
                elif fmt == 1:
                    p = (blk[k],) * 4
                elif fmt == 2:
                    i = (blk[k] & 15) * 17
                    p = (i, i, i, (blk[k] >> 4) * 17)
                elif fmt == 3:
                    p = (blk[2 * k + 1],) * 3 + (blk[2 * k],)
                elif fmt in (4, 5, 10):
                    v, = struct.unpack('>H', blk[2 * k:2 * k + 2])
                    p = c565(v) if fmt == 4 else c5a3(v) if fmt == 5 else entry(v & 0x3FFF)
                elif fmt == 6:
                    p = (blk[2 * k + 1], blk[32 + 2 * k], blk[33 + 2 * k], blk[2 * k])
                elif fmt == 8:
                    p = entry(nib)
                else:
                    p = entry(blk[k])
                put(x, y, p)
    return w, h, bytes(c for row in img for p in row for c in p)


def main():
    out = decode(open(sys.argv[1], 'rb').read())
    if out:
        sys.stdout.buffer.write(struct.pack('<II', out[0], out[1]) + out[2])


main()
