#!/usr/bin/env python3
"""Reads and writes the pipeline crash journal (pipeline_cache.journal) from
its documented layout, independently of the code under test: 4096 bytes,
little-endian; magic "PRJN" at 0, version at 4, phase at 8, startup crashes
at 12, crashed at 16, reserved at 20, 64 slots of 16 bytes from 24 (u64
config hash, u32 type, u32 in flight), reserved from 1048.

    journal.py read <file>
        size <n>
        head <magic> <version> <phase> <startup_crashes> <crashed> <reserved>
        slot <k> <hash> <type> <in flight>     (slots with any byte set)
        tail <nonzero bytes from 1048>
    journal.py write <file> <phase> <startup_crashes> <crashed> [<k>:<hash>:<type>:<in flight> ...]
"""
import struct
import sys

SIZE = 4096
SLOTS = 24
SLOT = 16


def read(path):
    data = open(path, "rb").read()
    print(f"size {len(data)}")
    magic = data[0:4].decode("latin-1")
    version, phase, crashes, crashed, reserved = struct.unpack_from("<IIIII", data, 4)
    print(f"head {magic} {version} {phase} {crashes} {crashed} {reserved}")
    for k in range(64):
        off = SLOTS + SLOT * k
        h, t, f = struct.unpack_from("<QII", data, off)
        if h or t or f:
            print(f"slot {k} {h} {t} {f}")
    print(f"tail {sum(1 for b in data[1048:] if b)}")


def write(path, phase, crashes, crashed, slots):
    data = bytearray(SIZE)
    data[0:4] = b"PRJN"
    struct.pack_into("<IIIII", data, 4, 2, phase, crashes, crashed, 0)
    for s in slots:
        k, h, t, f = (int(x) for x in s.split(":"))
        struct.pack_into("<QII", data, SLOTS + SLOT * k, h, t, f)
    open(path, "wb").write(bytes(data))


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        write(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6:])
