#!/usr/bin/env python3
"""Independent JMP table writer for the tests, from the format's notes.

usage: jmp_writer.py spec.json out.jmp
spec: {"fields": [{"name": "name", "type": 1, "offset": 0},
                  {"name": "room_no", "type": 0, "offset": 32, "mask": 255, "shift": 0},
                  {"name": "pos_x", "type": 2, "offset": 36}],
       "row_size": 40,
       "rows": [{"name": "iyapoo1", "room_no": 3, "pos_x": 3060.5}],
       "data_offset": optional, "tail": optional hex written after the rows}
Integer fields sharing a word are or-ed in; the file is padded with 0x40 to a
multiple of 32 unless a tail is given.
"""
import json
import struct
import sys


def hash_name(name):
    h = 0
    for b in name.encode():
        h = ((h << 8) & 0xFFFFFFFF | b) % 33554393
    return h


def build(spec):
    fields = spec["fields"]
    row_size = spec["row_size"]
    data_offset = spec.get("data_offset", 16 + 12 * len(fields))
    head = struct.pack(">IIII", len(spec["rows"]), len(fields), data_offset, row_size)
    for f in fields:
        head += struct.pack(">IIHBB", hash_name(f["name"]), f.get("mask", 0), f["offset"], f.get("shift", 0), f["type"])
    head = head.ljust(data_offset, b"\0")
    body = b""
    for r in spec["rows"]:
        row = bytearray(row_size)
        for f in fields:
            if f["name"] not in r:
                continue
            v, o = r[f["name"]], f["offset"]
            if f["type"] == 1:
                s = v.encode()[:31]
                row[o:o + len(s)] = s
            elif f["type"] == 2:
                row[o:o + 4] = struct.pack(">f", v)
            else:
                word = struct.unpack(">I", row[o:o + 4])[0]
                word |= (v << f.get("shift", 0)) & f["mask"]
                row[o:o + 4] = struct.pack(">I", word)
        body += bytes(row)
    out = head + body
    if "tail" in spec:
        return out + bytes.fromhex(spec["tail"])
    return out + b"\x40" * (-len(out) % 32)


if __name__ == "__main__":
    open(sys.argv[2], "wb").write(build(json.load(open(sys.argv[1]))))
