#!/usr/bin/env python3
"""Independent RARC writer for the tests, from the public format notes.

Deliberately lays archives out differently from our builder: directories in
depth-first order, "." and ".." first in each directory, data aligned to 4
bytes only, names stored in order of appearance without sharing, and the
string table placed after the data offsets are known.

usage: rarc_writer.py spec.json out.arc
(or import it: build(spec) gives the archive's bytes)
spec: {"name": "root", "children": [{"name": "f", "hex": "00ff", "id": 7},
                                    {"name": "d", "children": [...]}],
       "next_id": 9}
"""
import json
import struct
import sys


def name_hash(s):
    h = 0
    for c in s.encode():
        h = (h * 3 + c) & 0xFFFFFFFF
    return h & 0xFFFF


def build(spec):
    dirs = []  # (name, node list, parent index)

    def collect(d, parent):
        idx = len(dirs)
        dirs.append([d["name"], d.get("children", []), parent, 0])
        for c in d.get("children", []):
            if "children" in c:
                c["_index"] = collect(c, idx)
        return idx

    collect(spec, -1)
    strings = bytearray()

    def add_name(s):
        off = len(strings)
        strings.extend(s.encode() + b"\0")
        return off

    entries = bytearray()
    data = bytearray()
    nodes = bytearray()
    entry_count = 0
    for i, (name, children, parent, _) in enumerate(dirs):
        first = entry_count
        ident = (name.upper() + "    ")[:4].encode() if i else b"ROOT"
        nodes += ident + struct.pack(">IHHI", add_name(name), name_hash(name), len(children) + 2, first)

        def entry(fid, nm, attr, value, size):
            nonlocal entries, entry_count
            entries += struct.pack(">HHIII", fid, name_hash(nm), (attr << 24) | add_name(nm), value, size) + b"\0" * 4
            entry_count += 1

        entry(0xFFFF, ".", 0x02, i, 16)
        entry(0xFFFF, "..", 0x02, 0xFFFFFFFF if parent < 0 else parent, 16)
        for c in children:
            if "children" in c:
                entry(0xFFFF, c["name"], 0x02, c["_index"], 16)
            else:
                blob = bytes.fromhex(c["hex"])
                off = len(data)
                data.extend(blob)
                while len(data) % 4:
                    data.append(0)
                entry(c.get("id", 0xFFFF), c["name"], c.get("attr", 0x11), off, len(blob))

    node_at = 0x40
    entry_at = node_at + len(nodes)
    string_at = entry_at + len(entries)
    data_at = string_at + len(strings)
    header = bytearray(0x40)
    header[0:4] = b"RARC"
    struct.pack_into(">IIIIIII", header, 4, data_at + len(data), 0x20, data_at - 0x20, len(data), len(data), 0, 0)
    struct.pack_into(">IIIIII", header, 0x20, len(dirs), node_at - 0x20, entry_count, entry_at - 0x20,
                     len(strings), string_at - 0x20)
    struct.pack_into(">HB", header, 0x38, spec.get("next_id", 0), 1)
    return bytes(header + nodes + entries + strings + data)


if __name__ == "__main__":
    open(sys.argv[2], "wb").write(build(json.load(open(sys.argv[1]))))
