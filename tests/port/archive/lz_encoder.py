#!/usr/bin/env python3
"""Independent Yaz0/Yay0 encoder for the tests, with back-references.

Greedy LZ77 over a 4 KiB window: matches of 3..17 bytes use the short form,
18..273 the long form (an extra count byte); matches may overlap the bytes
they produce. Prints "short long" (the reference counts) on stdout.

usage: lz_encoder.py yaz0|yay0 in.bin out.bin
(or import it: yaz0(data) and yay0(data) give (bytes, counts))
"""
import struct
import sys


def matches(data):
    """Yields ('lit', byte) or ('ref', distance, length)."""
    i, n = 0, len(data)
    last = {}
    while i < n:
        best_len, best_dist = 0, 0
        if i + 3 <= n:
            for j in reversed(last.get(data[i:i + 3], [])):
                if i - j > 0x1000:
                    break
                k = 0
                while i + k < n and k < 0x111 and data[j + k] == data[i + k]:
                    k += 1
                if k > best_len:
                    best_len, best_dist = k, i - j
                if k == 0x111:
                    break
        if best_len >= 3:
            out = ("ref", best_dist, best_len)
            step = best_len
        else:
            out = ("lit", data[i])
            step = 1
        for p in range(i, min(i + step, n - 2)):
            last.setdefault(data[p:p + 3], []).append(p)
        i += step
        yield out


def yaz0(data):
    out = bytearray(b"Yaz0" + struct.pack(">I", len(data)) + b"\0" * 8)
    ops = list(matches(data))
    counts = [0, 0]
    for g in range(0, len(ops), 8):
        group = ops[g:g + 8]
        ctrl = 0
        body = bytearray()
        for bit, op in enumerate(group):
            if op[0] == "lit":
                ctrl |= 0x80 >> bit
                body.append(op[1])
            else:
                _, dist, length = op
                d = dist - 1
                if length < 18:
                    body += bytes([((length - 2) << 4) | (d >> 8), d & 0xFF])
                    counts[0] += 1
                else:
                    body += bytes([d >> 8, d & 0xFF, length - 18])
                    counts[1] += 1
        out.append(ctrl)
        out += body
    return bytes(out), counts


def yay0(data):
    ops = list(matches(data))
    masks, links, chunks = bytearray(), bytearray(), bytearray()
    counts = [0, 0]
    for g in range(0, len(ops), 32):
        mask = 0
        for bit, op in enumerate(ops[g:g + 32]):
            if op[0] == "lit":
                mask |= 0x80000000 >> bit
                chunks.append(op[1])
            else:
                _, dist, length = op
                d = dist - 1
                if length < 18:
                    links += struct.pack(">H", ((length - 2) << 12) | d)
                    counts[0] += 1
                else:
                    links += struct.pack(">H", d)
                    chunks.append(length - 18)
                    counts[1] += 1
        masks += struct.pack(">I", mask)
    link_at = 16 + len(masks)
    chunk_at = link_at + len(links)
    head = b"Yay0" + struct.pack(">III", len(data), link_at, chunk_at)
    return head + bytes(masks) + bytes(links) + bytes(chunks), counts


if __name__ == "__main__":
    data = open(sys.argv[2], "rb").read()
    enc, counts = (yaz0 if sys.argv[1] == "yaz0" else yay0)(data)
    open(sys.argv[3], "wb").write(enc)
    print(counts[0], counts[1])
