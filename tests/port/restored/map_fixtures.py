#!/usr/bin/env python3
"""Map archives with JMP tables for the restored-map tests, written and read
back independently of the program's own archive, JMP and Yay0 code.

  map_fixtures.py write <folder> [bad5]
      <folder>/Map/map2.szp, map3, map5, map7, map8 (Yay0, Yaz0 or plain);
      with bad5, one of map 5's tables is no table.
  map_fixtures.py rows <archive file> <member> <field>...
      Decodes the container (Yay0/Yaz0/plain), finds the member and prints
      one line per row: the named fields found by their name's hash,
      "field=value" joined by " ", strings cut at NUL, floats as %g.
  map_fixtures.py layout <archive file> <member>
      The member's header words and descriptors, as hex.
  map_fixtures.py member <archive file> <member> <out file>
  map_fixtures.py unyay0 <in> <out>
      A Yay0 decoder of its own (links and long links).
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "archive"))
sys.path.insert(0, os.path.join(HERE, "..", "setup"))
import lz_encoder  # noqa: E402
import rarc_writer  # noqa: E402
from umbravale_discs import members, spec_of  # noqa: E402

INT, STR, FLT = 0, 1, 2


def jhash(name):
    h = 0
    for b in name.encode():
        h = (((h << 8) & 0xFFFFFFFF) | b) % 33554393
    return h


def jmp(fields, rows, row_size):
    """fields: (name, type, offset, mask, shift); rows: dicts by name."""
    head = struct.pack(">IIII", len(rows), len(fields), 16 + 12 * len(fields), row_size)
    for name, typ, off, mask, shift in fields:
        head += struct.pack(">IIHBB", jhash(name), mask, off, shift, typ)
    body = bytearray()
    for r in rows:
        row = bytearray(row_size)
        for name, typ, off, mask, shift in fields:
            if name not in r:
                continue
            v = r[name]
            if typ == STR:
                s = v.encode()[:31]
                row[off:off + len(s)] = s
            elif typ == FLT:
                row[off:off + 4] = struct.pack(">f", v)
            else:
                w = struct.unpack(">I", row[off:off + 4])[0]
                w = (w & ~mask) | ((v << shift) & mask)
                row[off:off + 4] = struct.pack(">I", w & 0xFFFFFFFF)
        body += row
    out = head + body
    while len(out) % 32:
        out += b"\x40"
    return bytes(out)


def path_file(x, y, z):
    fields = [("point_x", FLT, 0, 0, 0), ("point_y", FLT, 4, 0, 0), ("point_z", FLT, 8, 0, 0)]
    return jmp(fields, [{"point_x": x, "point_y": y, "point_z": z}, {"point_x": 0.0, "point_y": 0.0, "point_z": 0.0}], 12)


PLACE = [("name", STR, 0, 0, 0), ("path_name", STR, 32, 0, 0), ("create_name", STR, 64, 0, 0),
         ("access_name", STR, 96, 0, 0), ("pos_x", FLT, 128, 0, 0), ("pos_y", FLT, 132, 0, 0),
         ("pos_z", FLT, 136, 0, 0), ("room_no", INT, 140, 0xFFFFFFFF, 0),
         ("appear_flag", INT, 144, 0x0000FF00, 8), ("disappear_flag", INT, 144, 0x000000FF, 0),
         ("hp", INT, 148, 0xFFFF0000, 16)]


def place(name, path, hp, **kw):
    r = {"name": name, "path_name": path, "create_name": "c_" + name, "access_name": "a_" + name,
         "pos_x": 1.0, "pos_y": 2.0, "pos_z": 3.0, "room_no": 5, "appear_flag": 7, "disappear_flag": 9, "hp": hp}
    r.update(kw)
    return r


def map2():
    enemies = [place("skul", "skul_9_9", 11), place("skul", "skul_16_1", 12), place("topoo1", "t", 13),
               place("yapoo1", "y", 14), place("hoodl3", "hoodl_60_1", 15), place("iyapoo1", "i1", 16)]
    observers_fields = [("string_arg0", STR, 0, 0, 0), ("pos_x", FLT, 32, 0, 0), ("pos_y", FLT, 36, 0, 0),
                        ("pos_z", FLT, 40, 0, 0), ("room_no", INT, 44, 0xFFFFFFFF, 0), ("kind", INT, 48, 0xFF, 0)]
    observers = [{"string_arg0": "14_99", "room_no": 14, "kind": 1}, {"string_arg0": "3_1", "kind": 2},
                 {"string_arg0": "14_99", "room_no": 14, "kind": 3}]
    treasure_fields = [("name", STR, 0, 0, 0), ("coin", INT, 32, 0xFF000000, 24), ("bill", INT, 32, 0x00FF0000, 16),
                       ("gold", INT, 32, 0x0000FF00, 8), ("sapphire", INT, 32, 0xFF, 0), ("emerald", INT, 36, 0xFFFF, 0),
                       ("ruby", INT, 36, 0xFFFF0000, 16)]
    files = {
        "jmp/characterinfo": jmp(PLACE, [place("hustler", "h_0", 1)], 152),
        "jmp/enemyinfo": jmp(PLACE, enemies, 152),
        "jmp/observerinfo": jmp(observers_fields, observers, 52),
        "jmp/iyapootable": jmp(treasure_fields, [{"name": "iyapoo1", "coin": 1, "bill": 2}], 40),
        "model/ground.bmd": bytes(range(256)) * 8,
    }
    # poo_60_1 has no path: that placement is skipped.
    paths = {"hustler_01": (10, 20, 30), "skul_23_1": (-1.5, 0, 2.5), "skul_23_2": (4, 5, 6), "topoo_8_1": (7, 8, 9)}
    for i in range(4, 13):
        paths["hoodl_60_%d" % i] = (100 + i, 200, -300)
    for name, p in paths.items():
        files["path/" + name] = path_file(*p)
    return files


def map3():
    gen = [("name", STR, 0, 0, 0), ("path_name", STR, 32, 0, 0), ("pos_x", FLT, 64, 0, 0),
           ("pos_y", FLT, 68, 0, 0), ("pos_z", FLT, 72, 0, 0)]
    rows = [{"name": "gen%d" % i, "path_name": "p%d" % i, "pos_x": float(i)} for i in range(3)]
    return {"jmp/generatorinfo": jmp(gen, rows, 76), "path/mg_path": path_file(500, 10, -20)}


EYES = "j3d_effect/k03-elem1_eyes/k03-elem1_eyes.bmd"
POLY = [("name", STR, 0, 0, 0), ("flags", INT, 32, 0xFFFF, 0), ("height", FLT, 36, 0, 0)]
GROUP5 = [("name", STR, 0, 0, 0), ("create_name", STR, 16, 0, 0), ("label", STR, 24, 0, 0),
          ("count", INT, 40, 0xFFFFFFFF, 0), ("offset", FLT, 44, 0, 0), ("speed", INT, 48, 0xFFFF, 0),
          ("level", FLT, 52, 0, 0), ("tail", STR, 56, 0, 0)]
# Map 8's older groupinfo: fewer fields, other kinds and places.
GROUP8 = [("name", STR, 4, 0, 0), ("offset", INT, 0, 0x00000FFF, 0), ("speed", FLT, 20, 0, 0)]
SOUND = [("sound", INT, 0, 0xFFFFFFFF, 0), ("volume", FLT, 4, 0, 0)]


def map5():
    return {
        EYES: b"EYES-MODEL" * 13,
        "jmp/polygoninfo": jmp(POLY, [{"name": "p", "flags": 3, "height": 1.5}], 40),
        "jmp/groupinfo": jmp(GROUP5, [{"name": "g5", "count": 4}], 60),
        "jmp/soundgroupinfo": jmp(SOUND, [{"sound": 1}], 8),
        "jmp/soundpolygoninfo": jmp(SOUND, [{"sound": 2}], 8),
        "jmp/sub/ignored": b"not a table",
        "model/m5.bmd": b"m5" * 50,
    }


def map7():
    return {"model/m7.bmd": b"m7" * 70, "jmp/polygoninfo": jmp(POLY, [{"name": "q"}], 40)}


def map8():
    polys = [{"name": "p%d" % i, "flags": i, "height": i / 2} for i in range(40)]
    groups = [{"name": "g0", "offset": 0xFFF, "speed": 7.9}, {"name": "g1", "offset": 5, "speed": -3.5},
              {"name": "g2_long_name_16c", "offset": 0x800, "speed": float("nan")}]
    return {
        "jmp/polygoninfo": jmp(POLY, polys, 40),
        "jmp/groupinfo": jmp(GROUP8, groups, 24),
        "jmp/oldonly": jmp(SOUND, [{"sound": 9}], 8),
        "model/m8.bmd": b"m8" * 80,
    }


def arc(files):
    return rarc_writer.build(spec_of(files))


def write(folder, variant=""):
    m5 = map5()
    if variant == "bad5":
        m5["jmp/groupinfo"] = b"not a table at all"
    out = {"map2": lz_encoder.yaz0(arc(map2()))[0], "map3": lz_encoder.yay0(arc(map3()))[0],
           "map5": lz_encoder.yay0(arc(m5))[0], "map7": arc(map7()), "map8": lz_encoder.yaz0(arc(map8()))[0]}
    os.makedirs(os.path.join(folder, "Map"), exist_ok=True)
    for name, data in out.items():
        open(os.path.join(folder, "Map", name + ".szp"), "wb").write(data)


def unyay0(data):
    assert data[:4] == b"Yay0"
    size, link_at, data_at = struct.unpack(">III", data[4:16])
    out = bytearray()
    mask_at, bits, mask = 16, 0, 0
    while len(out) < size:
        if bits == 0:
            mask = struct.unpack(">I", data[mask_at:mask_at + 4])[0]
            mask_at += 4
            bits = 32
        if mask & 0x80000000:
            out.append(data[data_at])
            data_at += 1
        else:
            link = struct.unpack(">H", data[link_at:link_at + 2])[0]
            link_at += 2
            dist, count = (link & 0xFFF) + 1, link >> 12
            if count == 0:
                count = data[data_at] + 18
                data_at += 1
            else:
                count += 2
            for _ in range(count):
                out.append(out[-dist])
        mask = (mask << 1) & 0xFFFFFFFF
        bits -= 1
    return bytes(out[:size])


def unyaz0(data):
    size = struct.unpack(">I", data[4:8])[0]
    out, at = bytearray(), 16
    while len(out) < size:
        code = data[at]
        at += 1
        for bit in range(8):
            if len(out) >= size:
                break
            if code & (0x80 >> bit):
                out.append(data[at])
                at += 1
            else:
                b1, b2 = data[at], data[at + 1]
                at += 2
                dist = ((b1 & 15) << 8 | b2) + 1
                n = b1 >> 4
                if n == 0:
                    n = data[at] + 18
                    at += 1
                else:
                    n += 2
                for _ in range(n):
                    out.append(out[-dist])
    return bytes(out)


def open_archive(path):
    data = open(path, "rb").read()
    if data[:4] == b"Yay0":
        data = unyay0(data)
    elif data[:4] == b"Yaz0":
        data = unyaz0(data)
    return members(data)


def rows(table, names):
    count, nfields, data_at, row_size = struct.unpack(">IIII", table[:16])
    fields = {}
    for i in range(nfields):
        h, mask, off, shift, typ = struct.unpack(">IIHBB", table[16 + 12 * i:28 + 12 * i])
        fields.setdefault(h, (mask, off, shift, typ))
    lines = []
    for r in range(count):
        row = table[data_at + r * row_size:data_at + (r + 1) * row_size]
        parts = []
        for name in names:
            f = fields.get(jhash(name))
            if not f:
                continue
            mask, off, shift, typ = f
            if typ == STR:
                v = row[off:min(off + 32, row_size)].split(b"\0")[0].decode("latin-1")
            elif typ == FLT:
                v = "%g" % struct.unpack(">f", row[off:off + 4])[0]
            else:
                v = str((struct.unpack(">I", row[off:off + 4])[0] & mask) >> shift)
            parts.append("%s=%s" % (name, v))
        lines.append(" ".join(parts))
    return lines


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "write":
        write(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "")
    elif cmd == "rows":
        print("\n".join(rows(open_archive(sys.argv[2])[sys.argv[3]], sys.argv[4:])))
    elif cmd == "layout":
        t = open_archive(sys.argv[2])[sys.argv[3]]
        n = struct.unpack(">I", t[4:8])[0]
        print(t[4:16 + 12 * n].hex(), len(t) % 32)
    elif cmd == "member":
        member = open_archive(sys.argv[2])[sys.argv[3]]
        open(sys.argv[4], "wb").write(member)
    elif cmd == "unyay0":
        open(sys.argv[3], "wb").write(unyay0(open(sys.argv[2], "rb").read()))
