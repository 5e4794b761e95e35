#!/usr/bin/env python3
"""Compares two FIFO dumps (PRISM_FIFO_DUMP) of the same frames.

    fifo_compare.py A B

Two builds of one title send the same bytes but for the host pointers that
prism's extension commands carry: array bases (0x0010-0x001F), texture and
palette images (0x0030, 0x0031) and copy destinations (0x0037), 8 bytes each
after the command's [0x50][subcommand] head. Every differing byte must lie in
such a field. Prints what it found and exits 0 when the dumps are equal apart
from host pointers, 1 otherwise.
"""
import sys

# Subcommand -> offset of its pointer from the 0x50 byte.
POINTERS = {0x0030: 4, 0x0031: 4, 0x0037: 3}
POINTERS.update({0x0010 + n: 3 for n in range(16)})


def pointer_field(a, b, at):
    """The start of the extension command whose pointer holds byte at, or None."""
    for start in range(at - 3, max(-1, at - 12), -1):
        if a[start] != 0x50 or b[start] != 0x50 or start + 2 >= len(a):
            continue
        sub = a[start + 1] << 8 | a[start + 2]
        if sub != (b[start + 1] << 8 | b[start + 2]) or sub not in POINTERS:
            continue
        field = start + POINTERS[sub]
        if field <= at < field + 8:
            return start
    return None


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().split("\n")[2].strip(), file=sys.stderr)
        return 2
    a = open(sys.argv[1], "rb").read()
    b = open(sys.argv[2], "rb").read()
    if len(a) != len(b):
        print("FIFO dumps differ in length: %d and %d bytes" % (len(a), len(b)))
        return 1
    fields = set()
    for at in range(len(a)):
        if a[at] == b[at]:
            continue
        start = pointer_field(a, b, at)
        if start is None:
            print("FIFO dumps differ at byte %d (0x%x), outside any host pointer: %s / %s" % (
                at, at, a[max(0, at - 8):at + 8].hex(), b[max(0, at - 8):at + 8].hex()))
            return 1
        fields.add(start)
    print("FIFO dumps equal apart from host pointers: %d bytes, %d pointers differ" % (len(a), len(fields)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
