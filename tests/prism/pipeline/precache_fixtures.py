#!/usr/bin/env python3
"""Writes precache-list fixtures ("pipelines.bin" files) into a folder, from
the file format as documented: the header (version 1: 24 bytes, version 2:
32 bytes with the payload's CRC-32), the rows (13 or 17 bytes before the
config bytes), the zstd payload flag (compressed with the zstd program),
zlib's CRC-32, and the 2772-byte GX and 8-byte clear configurations built
field by field at their documented offsets. Nothing here uses the code under
test. Also writes manifest.txt: one "name accepted other invalid" line per
fixture, the counts its load must report, and reasons.txt: the file of each
reason of the GX configuration check with the reason.

    precache_fixtures.py <folder>
    precache_fixtures.py --read <file>   prints an (uncompressed) list: a
        "list <version> <flags> <rows> <payload crc ok>" line, then one
        "row <type> <version> <size> <first frame> <crc ok> <crc>" line a row
"""
import os
import struct
import subprocess
import sys
import zlib

GX_SIZE = 2772
CLEAR_SIZE = 8


def put(buf, off, fmt, *values):
    struct.pack_into("<" + fmt, buf, off, *values)


def default_gx():
    """A valid GX configuration: every field at its default, a direct float
    position, one TEV stage."""
    c = bytearray(GX_SIZE)
    put(c, 0, "I", 15)  # config version
    put(c, 4, "I", 1)  # second header word (not checked)
    sc = 8  # the shader configuration
    for i in range(26):  # absent attribute descriptors
        c[sc + 4 + 8 * i: sc + 12 + 8 * i] = bytes([0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00])
    # position: direct, three f32 components at offset 0 of a 12-byte vertex
    c[sc + 4 + 8 * 9: sc + 12 + 8 * 9] = bytes([1, 3, 4, 0, 0, 0, 0, 0])
    c[sc + 1] = 12
    for t in range(4):  # swap tables r, g, b, a
        put(c, sc + 212 + 16 * t, "IIII", 0, 1, 2, 3)
    for s in range(16):
        st = sc + 276 + 132 * s
        put(c, st + 0, "IIII", 15, 15, 15, 15)
        put(c, st + 16, "IIII", 7, 7, 7, 7)
        for op in (st + 32, st + 52):  # op, bias, scale, register, clamp 1, 3 zero bytes
            put(c, op, "IIIIB", 0, 0, 0, 0, 1)
        put(c, st + 72, "II", 0, 0)  # konst selections
        put(c, st + 80, "III", 255, 255, 255)  # texcoord, texmap, channel
    put(c, sc + 2388, "I", 1)  # stage count
    for ch in range(4):  # material, ambient, diffuse, attenuation 2 (none), lighting off
        put(c, sc + 2392 + 20 * ch, "IIIIB", 0, 0, 0, 2, 0)
    for g in range(8):  # 2x4, no source, identity matrices
        put(c, sc + 2472 + 20 * g, "IIIIBB", 1, 21, 60, 125, 0, 0)
    put(c, sc + 2632, "I", 7)  # alpha compare: always / always
    put(c, sc + 2644, "I", 7)
    # render state
    put(c, 2728, "IIIIIII", 3, 2, 0, 4, 5, 0, 0xFFFFFFFF)
    c[2768:2772] = bytes([1, 1, 1, 1])
    return c


def gx_variant(depth_func):
    c = default_gx()
    put(c, 2728, "I", depth_func)
    return bytes(c)


def clear_config(color, alpha, depth, pad=0):
    return struct.pack("<IBBBB", 5, color, alpha, depth, pad)


def row(version, kind, config, first, config_version=None, crc=None):
    if config_version is None:
        config_version = 15 if kind == 1 else 5
    head = struct.pack("<BIII", kind, config_version, len(config), first)
    if version == 2:
        head += struct.pack("<I", zlib.crc32(config) if crc is None else crc)
    return head + config


def list_file(version, rows, row_count=None, compress=False, payload_size=None, payload_crc=None, magic=b"PRPC"):
    payload = b"".join(rows)
    count = len(rows) if row_count is None else row_count
    size = len(payload) if payload_size is None else payload_size
    header = magic + struct.pack("<IIIQ", version, 1 if compress else 0, count, size)
    if version == 2:
        header += struct.pack("<II", zlib.crc32(payload) if payload_crc is None else payload_crc, 0)
    body = payload
    if compress:
        body = subprocess.run(["zstd", "-q", "-c", "-19"], input=payload, stdout=subprocess.PIPE,
                              check=True).stdout
    return header + body


# Each reason of the GX configuration check, made by one change at the
# documented offsets of a valid configuration (offsets in the 2772 bytes).
def reason_cases():
    sc = 8
    st0 = sc + 276  # TEV stage 0

    def case(name, *edits):
        c = default_gx()
        for off, fmt, value in edits:
            put(c, off, fmt, value)
        return name, bytes(c)

    samples_tex = [(st0 + 80, "I", 0), (st0 + 84, "I", 0), (st0 + 0, "I", 8)]  # coordinate 0 is used
    return [
        case("config version", (0, "I", 14)),
        case("depth/cull/blend state", (2728, "I", 8)),
        case("update flags", (2768, "B", 2)),
        case("logic op source", (sc + 0, "B", 0x30)),
        case("fog type", (sc + 0, "B", 1)),
        case("z texture / EFB format", (sc + 3, "B", 3)),
        # Later checks fail too: the first failing check gives the reason.
        case("TEV stage count", (sc + 2388, "I", 0), (sc + 2716, "I", 9), (sc + 212, "I", 4)),
        case("indirect stage count", (sc + 2716, "I", 5)),
        case("TEV swap table", (sc + 212, "I", 4)),
        case("vertex attribute", (sc + 4, "B", 4)),
        case("vertex component type", (sc + 4 + 8 * 9 + 2, "B", 6)),
        case("no position attribute", (sc + 4 + 8 * 9, "B", 0)),
        case("color channel", (sc + 2392, "I", 2)),
        case("TEV argument", (st0 + 0, "I", 16)),
        case("TEV operation", (st0 + 32, "I", 2)),
        case("TEV konst selection", (st0 + 72, "I", 8)),
        case("TEV order", (st0 + 80, "I", 8)),
        case("TEV swap selection", (st0 + 92, "I", 4)),
        case("TEV indirect state", (st0 + 100, "I", 4)),
        case("texture without texcoord", (st0 + 84, "I", 0), (st0 + 0, "I", 8)),
        case("indirect stage", (sc + 2716, "I", 1), (st0 + 116, "I", 1), (sc + 2652, "I", 8)),
        case("z texture without texture", (sc + 3, "B", 1)),
        case("texgen", *samples_tex, (sc + 2472, "I", 11)),
        case("emboss texgen", *samples_tex, (sc + 2472, "I", 2), (sc + 2472 + 17, "B", 8)),
        case("texgen source", *samples_tex, (sc + 2472 + 4, "I", 12)),
        case("texgen source attribute", *samples_tex, (sc + 2472 + 4, "I", 4)),
        case("alpha compare", (sc + 2632, "I", 8)),
    ]


def read_list(path):
    data = open(path, "rb").read()
    assert data[:4] == b"PRPC", "magic"
    version, flags, rows, size = struct.unpack_from("<IIIQ", data, 4)
    header = 32 if version == 2 else 24
    payload = data[header:]
    crc_ok = version != 2 or struct.unpack_from("<I", data, 24)[0] == zlib.crc32(payload)
    print(f"list {version} {flags} {rows} {int(crc_ok and size == len(payload))}")
    at = 0
    for _ in range(rows):
        kind, cv, csize, first = struct.unpack_from("<BIII", payload, at)
        at += 13
        crc = None
        if version == 2:
            crc = struct.unpack_from("<I", payload, at)[0]
            at += 4
        config = payload[at:at + csize]
        at += csize
        actual = zlib.crc32(config)
        print(f"row {kind} {cv} {csize} {first} {int(crc is None or crc == actual)} {actual}")


def main():
    if sys.argv[1] == "--read":
        read_list(sys.argv[2])
        return
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    manifest = []

    def write(name, data, accepted, other=0, invalid=0):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        manifest.append(f"{name} {accepted} {other} {invalid}")

    good = [(1, gx_variant(3), 7), (1, gx_variant(1), 2), (0, clear_config(1, 1, 0), 5)]
    v1 = [row(1, k, c, f) for k, c, f in good]
    v2 = [row(2, k, c, f) for k, c, f in good]
    write("valid_v1.bin", list_file(1, v1), 3)
    write("valid_v2.bin", list_file(2, v2), 3)
    write("valid_v2_zstd.bin", list_file(2, v2, compress=True), 3)
    write("valid_v1_zstd.bin", list_file(1, v1, compress=True), 3)
    write("short_23.bin", list_file(1, v1)[:23], 0)
    write("version_3.bin", list_file(3, v1), 0)
    write("bad_magic.bin", list_file(1, v1, magic=b"PRJN"), 0)
    write("payload_too_big.bin", list_file(1, v1, payload_size=64 * 1024 * 1024 + 1), 0)
    write("cut_28.bin", list_file(2, v2)[:28], 0)
    payload = b"".join(v2)
    write("short_decompress.bin", list_file(2, v2, compress=True, payload_size=len(payload) + 100), 0)
    write("payload_crc_bad.bin", list_file(2, v2, payload_crc=zlib.crc32(payload) ^ 1), 3)
    write("rows_missing.bin", list_file(2, v2, row_count=5), 3)
    write("row_cut.bin", list_file(2, v2)[:-10], 2)
    write("gx_version_14.bin", list_file(2, [row(2, 1, gx_variant(3), 1, config_version=14)] + v2[2:]), 1, 1)
    write("clear_size_9.bin", list_file(2, [row(2, 0, clear_config(1, 1, 1) + b"\0", 1)]), 0, 1)
    write("type_2_twenty.bin", list_file(2, [row(2, 2, clear_config(1, 1, 1), i) for i in range(20)]), 0, 0, 20)
    write("row_crc_bad.bin", list_file(2, [row(2, 1, gx_variant(3), 1, crc=0x1234)] + v2[1:]), 2, 0, 1)
    write("clear_flags_bad.bin", list_file(2, [row(2, 0, clear_config(2, 1, 1), 1), row(2, 0, clear_config(1, 1, 1, 1), 1)]),
          0, 0, 2)
    reasons = []
    for i, (reason, config) in enumerate(reason_cases()):
        name = f"reason_{i:02d}.bin"
        write(name, list_file(2, [row(2, 1, config, 1)]), 0, 0, 1)
        reasons.append(f"{name}\t{reason}")
    with open(os.path.join(out, "manifest.txt"), "w") as f:
        f.write("\n".join(manifest) + "\n")
    with open(os.path.join(out, "reasons.txt"), "w") as f:
        f.write("\n".join(reasons) + "\n")


if __name__ == "__main__":
    main()
