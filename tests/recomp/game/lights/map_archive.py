#!/usr/bin/env python3
"""A map archive for the lamp tests, made by the tests' independent writers:
each JMP table by jmp_writer, the tree by rarc_writer, the container by
lz_encoder's Yaz0.

usage: map_archive.py spec.json out.szp
spec: {"jmp": {"objinfo": <jmp_writer spec> or {"hex": "..."}, ...}}
"""
import json
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "jmp"))
sys.path.insert(0, os.path.join(here, "..", "..", "..", "port", "archive"))
import jmp_writer  # noqa: E402
import lz_encoder  # noqa: E402
import rarc_writer  # noqa: E402


def build(spec):
    tables = []
    for i, (name, table) in enumerate(spec["jmp"].items()):
        data = bytes.fromhex(table["hex"]) if "hex" in table else jmp_writer.build(table)
        tables.append({"name": name, "hex": data.hex(), "id": i})
    tree = {"name": "map", "children": [{"name": "jmp", "children": tables}], "next_id": len(tables)}
    packed, _ = lz_encoder.yaz0(rarc_writer.build(tree))
    return packed


if __name__ == "__main__":
    open(sys.argv[2], "wb").write(build(json.load(open(sys.argv[1]))))
