#!/usr/bin/env python3
"""The viewer's fixture disc tree, written from the public notes on RARC,
Yaz0 and Yay0 and from the game file layouts as the viewer reads them (these
layouts are assumptions, not checked against retail files).

usage: viewer_fixtures.py <out folder> [<map folder> [<benchmark map folder> [<game title folder>]]]
(writes <out>/<disc path> for every file, the maps and their rooms below the
map folder, and the archives only the game title's disc holds below the last)

Compressed files go through the independent encoder next to the archive
tests (tests/port/archive/lz_encoder.py). Archives are laid out here: "." and
".." last in each folder, data aligned to 16 bytes, directory indices given
explicitly so that damaged and hostile tables can be written too.
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ENCODER = os.path.join(HERE, "..", "archive", "lz_encoder.py")
sys.path.insert(0, os.path.join(HERE, "..", "..", "recomp", "game", "jmp"))
import jmp_writer  # noqa: E402


def encode(mode, data):
    with tempfile.TemporaryDirectory() as t:
        src, dst = os.path.join(t, "in"), os.path.join(t, "out")
        open(src, "wb").write(data)
        subprocess.run([sys.executable, ENCODER, mode, src, dst], check=True, stdout=subprocess.DEVNULL)
        return open(dst, "rb").read()


def yaz0(data):
    return encode("yaz0", data)


def yay0(data):
    return encode("yay0", data)


# ---- RARC -------------------------------------------------------------------

def rarc_raw(dirs):
    """dirs: [(name, [("file", name, bytes) | ("dir", name, index)])]; dir 0 is the root."""
    strings = bytearray(b".\0..\0")
    offsets = {".": 0, "..": 2}

    def name_at(s):
        if s not in offsets:
            offsets[s] = len(strings)
            strings.extend(s.encode() + b"\0")
        return offsets[s]

    nodes, entries, data = bytearray(), bytearray(), bytearray()
    count = 0
    for i, (name, items) in enumerate(dirs):
        first = count
        for kind, nm, value in items:
            if kind == "dir":
                entries += struct.pack(">HHIII", 0xFFFF, 0, 0x02000000 | name_at(nm), value, 16) + bytes(4)
            else:
                entries += struct.pack(">HHIII", count, 0, 0x11000000 | name_at(nm), len(data), len(value)) + bytes(4)
                data += value
                data += bytes(-len(data) % 16)
            count += 1
        entries += struct.pack(">HHIII", 0xFFFF, 0, 0x02000000, i, 16) + bytes(4)
        entries += struct.pack(">HHIII", 0xFFFF, 0, 0x02000002, 0xFFFFFFFF, 16) + bytes(4)
        count += 2
        tag = b"ROOT" if i == 0 else (name.upper() + "    ")[:4].encode()
        nodes += tag + struct.pack(">IHHI", name_at(name), 0, len(items) + 2, first)
    node_at = 0x40
    entry_at = node_at + len(nodes)
    string_at = entry_at + len(entries)
    data_at = string_at + len(strings)
    data_at += -data_at % 32
    out = bytearray(0x40)
    out[0:4] = b"RARC"
    struct.pack_into(">IIIIII", out, 4, data_at + len(data), 0x20, data_at - 0x20, len(data), len(data), 0)
    struct.pack_into(">IIIIII", out, 0x20, len(dirs), node_at - 0x20, count, entry_at - 0x20, len(strings),
                     string_at - 0x20)
    out += nodes + entries + strings
    out += bytes(data_at - len(out))
    return bytes(out + data)


def rarc(tree, root="root"):
    """tree: {"name": bytes | {sub tree}} in member order (dicts keep order)."""
    dirs = []

    def add(name, sub):
        index = len(dirs)
        dirs.append((name, []))
        items = []
        for key, value in sub.items():
            if isinstance(value, dict):
                items.append(("dir", key, add(key, value)))
            else:
                items.append(("file", key, value))
        dirs[index] = (name, items)
        return index

    add(root, tree)
    return rarc_raw(dirs)


# ---- game files, as the viewer reads them ------------------------------------

def be16(v):
    return struct.pack(">H", v)


def mdl(joints, materials=1, textures=2, slots=1, positions=((0, 0, 0), (1, 2, 3))):
    """An mdl model: magic 0x04B40000, joints at 8, textures at 36, materials
    at 40, positions from the offset at 72 to the next section (76), material
    records (288 bytes, byte 7 the texture slot count) from the offset at 104."""
    body = b"".join(struct.pack(">fff", *p) for p in positions)
    pos_at = 128
    rec_at = pos_at + len(body)
    head = bytearray(128)
    struct.pack_into(">I", head, 0, 0x04B40000)
    struct.pack_into(">H", head, 8, joints)
    struct.pack_into(">H", head, 36, textures)
    struct.pack_into(">H", head, 40, materials)
    struct.pack_into(">I", head, 72, pos_at)
    struct.pack_into(">I", head, 76, rec_at)
    struct.pack_into(">I", head, 104, rec_at)
    records = bytearray(288 * materials)
    for m in range(materials):
        records[288 * m + 7] = slots
    return bytes(head) + body + bytes(records)


def key(joints, frames=10, size=48):
    """A joint animation: the joint count as the word at 0, frames at 6."""
    out = bytearray(size)
    struct.pack_into(">I", out, 0, joints)
    if size >= 8:
        struct.pack_into(">H", out, 6, frames)
    return bytes(out)


def txp(entries, frames=2):
    """A texture pattern: entries (material, slot, [texture per frame])."""
    n = len(entries)
    head = bytearray(12)
    struct.pack_into(">HH", head, 4, n, frames)
    table, data = bytearray(), bytearray()
    data_at = 12 + 12 * n
    for material, slot, textures in entries:
        table += struct.pack(">HHHHI", 0, material, slot, 0, data_at + len(data))
        data += b"".join(be16(t) for t in textures)
    return bytes(head + table + data)


def clk(materials, frames=4):
    head = bytearray(12)
    struct.pack_into(">HH", head, 4, len(materials), frames)
    return bytes(head) + b"".join(struct.pack(">HH", 0, m) + bytes(28) for m in materials)


def j3d_anim(kind):
    return b"J3D1" + kind.encode() + b"1" + bytes(24)


def anm():
    return bytes(32)


def bmd(positions=((0, 0, 0), (4, 5, 6)), magic=b"bmd3"):
    """A J3D model: header, then one VTX1 block whose format list names the
    positions (attribute 9, three float components)."""
    fmt = struct.pack(">IIIB3x", 9, 1, 4, 0) + struct.pack(">IIIB3x", 255, 0, 0, 0)
    body = b"".join(struct.pack(">fff", *p) for p in positions)
    fmt_at, data_at = 64, 64 + len(fmt)
    block = bytearray(data_at + len(body))
    block[0:4] = b"VTX1"
    struct.pack_into(">III", block, 4, len(block), fmt_at, data_at)
    block[fmt_at:fmt_at + len(fmt)] = fmt
    block[data_at:] = body
    head = bytearray(32)
    head[0:8] = b"J3D2" + magic
    struct.pack_into(">II", head, 8, 32 + len(block), 1)
    return bytes(head + block)


def binmodel(positions=((0, 0, 0), (10, 20, 30))):
    """A bin model: byte 0 is 2, 15 section offsets at 12..68 below the size,
    s16 positions from the offset at 20, one node record from the offset at 60."""
    body = b"".join(struct.pack(">hhh", *p) for p in positions)
    pos_at = 76
    node_at = pos_at + len(body) + (-(pos_at + len(body)) % 4)
    out = bytearray(node_at + 140)
    out[0] = 2
    for at in range(12, 72, 4):
        struct.pack_into(">I", out, at, 0)
    struct.pack_into(">I", out, 20, pos_at)
    struct.pack_into(">I", out, 60, node_at)
    out[pos_at:pos_at + len(body)] = body
    return bytes(out)


# ---- the tree ------------------------------------------------------------------

def nested(levels):
    """An archive holding an archive holding ... `levels` deep; every one has
    a model, the innermost an archive that is never opened."""
    inner = rarc({"m%d.bmd" % levels: bmd(), "inner.arc": rarc({"never.bmd": bmd()})})
    for level in range(levels - 1, -1, -1):
        member = inner if level % 3 else yaz0(inner) if level % 2 == 0 else yay0(inner)
        inner = rarc({"m%d.bmd" % level: bmd(), "l%d.arc" % (level + 1): member})
    return inner


def deep_folders(depth):
    tree = {"bottom.bmd": bmd()}
    for d in range(depth, 0, -1):
        tree = {"f%d" % d: tree, "at%d.bmd" % (d - 1): bmd()} if d % 4 == 0 else {"f%d" % d: tree}
    return rarc(tree)


def fan_out():
    """Every folder lists the next one ten times; the last lists the root again."""
    dirs = []
    for d in range(16):
        items = [("dir", "sub%d" % k, d + 1) for k in range(10)] if d < 15 else [("dir", "loop", 0)]
        items.append(("file", "m%d.bmd" % d, bmd()))
        dirs.append(("d%d" % d, items))
    return rarc_raw(dirs)


def many_members():
    """70 folders: the root lists 1000 one-byte files and a folder entry for
    each of the other 69, whose node records name the same 1000 files; every
    folder is read once, and the members add up to 70,000."""
    files, dirs = 1000, 70
    items = [("file", "f%d" % i, b"x") for i in range(files)] + [("dir", "d%d" % d, d) for d in range(1, dirs)]
    one = bytearray(rarc_raw([("root", items)]))
    root = one[0x40:0x50]
    other = root[:10] + struct.pack(">HI", files, 0)
    out = one[:0x40] + root + other * (dirs - 1) + one[0x50:]
    shift = 16 * (dirs - 1)
    for field in (0x0C, 0x2C, 0x34):
        struct.pack_into(">I", out, field, struct.unpack_from(">I", one, field)[0] + shift)
    struct.pack_into(">I", out, 0x20, dirs)
    struct.pack_into(">I", out, 4, len(out))
    return bytes(out)


def bomb():
    """2 MiB of zeros compress to about 24 KB; ten of them in an archive,
    compressed again, are a small file that states 20 MiB inside."""
    zeros = yaz0(bytes(2 << 20))
    return yaz0(rarc({"z%d.bin" % i: zeros for i in range(10)}))


def huge():
    """A Yaz0 header stating 4 GiB in front of a little data."""
    return b"Yaz0" + struct.pack(">I", 0xFFFFFFFF) + bytes(8) + b"\xff" + b"ABCDEFGH" * 4


def sel_joint():
    a = {
        "hero.mdl": mdl(4, materials=1, textures=2, slots=1,
                        positions=((-1, 0, -2), (3, 5, 1), (0, 7, 0))),
        "run.key": key(4),
        "idle_wait.key": key(4),
        "xwait.key": key(4),
        "other.key": key(7),
        "tiny.key": key(4, size=16),
        "xwait.txp": txp([(0, 0, [0, 1])]),
        "usual_face.txp": txp([(0, 0, [1, 1])]),
        "bad.txp": txp([(3, 0, [0, 1])]),
        "hero.clk": clk([0]),
    }
    b = {"fly.key": key(4), "xwait.txp": txp([(0, 0, [0, 0])])}
    return rarc({"a.arc": rarc(a), "b.arc": rarc(b)})


def sel_pair():
    p = {"king.mdl": mdl(2), "queen.mdl": mdl(2), "king_eye.txp": txp([(0, 0, [0, 1])]), "king.key": key(2)}
    return rarc({"p.arc": rarc(p)})


def sel_j3d():
    return rarc({
        "k": {"toad.bmd": bmd(), "walk.bck": j3d_anim("bck"), "run.bck": j3d_anim("bck"),
              "blink.btk": j3d_anim("btk"), "shine.brk": j3d_anim("brk"), "pal.bpk": j3d_anim("bpk")},
        "two": {"a.bmd": bmd(), "b.bmd": bmd(), "a_idle.bck": j3d_anim("bck"), "x.btk": j3d_anim("btk")},
        "other": {"far.bck": j3d_anim("bck")},
    })


def sel_furniture():
    return rarc({
        "f": {"chair.bin": binmodel(), "chair_1.anm": anm(), "chair_2.anm": anm()},
        "g": {"desk.bin": binmodel(), "open.anm": anm(), "close.anm": anm()},
    })


def olloe():
    return rarc({"olloe": {"olloe.mdl": mdl(3, positions=((0, 0, 0), (2, 4, 8))), "ldr_cl_e.key": key(3),
                           "olloe_wait.key": key(3)}})


def tree():
    files = {
        "/Kinopio/kinopio.arc": yaz0(rarc({"kinopio.bmd": bmd(), "kinopio_wait.bck": j3d_anim("bck")})),
        "/Caps/MODEL.MDL": mdl(1),
        "/Caps/ROOM.ARC": rarc({"room.BIN": binmodel()}),
        "/CVS/hidden.bmd": bmd(),
        "/Plain/plain.bdl": bmd(magic=b"bdl4"),
        "/Misc/notes.bin": b"not a model at all, but listed by its extension" + bytes(40),
        "/Misc/readme.txt": bmd(),
        "/Nest/nest.arc": nested(4),
        "/Nest/folders.arc": deep_folders(17),
        "/Deep/a/b/c/d/e/six.bmd": bmd(),
        "/Deep/a/b/c/d/e/f/seven.bmd": bmd(),
        "/Hostile/fanout.arc": fan_out(),
        "/Hostile/many.arc": many_members(),
        "/Hostile/bomb.szp": bomb(),
        "/Hostile/huge.szp": huge(),
        "/Hostile/corrupt.szp": b"Yaz0" + struct.pack(">I", 64) + bytes(8) + b"\x7f" + b"\x00\x05",
        "/Sel/joint.arc": sel_joint(),
        "/Sel/pair.arc": sel_pair(),
        "/Sel/j3d.arc": sel_j3d(),
        "/Sel/furn.arc": sel_furniture(),
        "/Sel/anims.arc": rarc({"a.key": key(2), "b.bck": j3d_anim("bck")}),
        "/Chara/olloe.arc": yay0(olloe()),
        "/Ghost/teresa.arc": rarc({"teresa.bmd": bmd(positions=((-5, 0, 0), (5, 10, 2)))}),
    }
    return files


# ---- maps ------------------------------------------------------------------------

def jmp(fields, rows):
    """A JMP table by the tests' one writer: fields [(name, type)] with type 0
    integer, 1 string (32 bytes) or 2 float, laid out in that order; rows are
    dicts by field name."""
    spec_fields, at = [], 0
    for name, kind in fields:
        spec_fields.append({"name": name, "type": kind, "offset": at, "mask": 0xFFFFFFFF if kind == 0 else 0})
        at += 32 if kind == 1 else 4
    return jmp_writer.build({"fields": spec_fields, "row_size": at, "rows": rows})


FURNITURE_FIELDS = [("dmd_name", 1), ("room_no", 0), ("pos_x", 2), ("pos_y", 2), ("pos_z", 2), ("dir_x", 2),
                    ("dir_y", 2), ("dir_z", 2), ("scale_x", 2), ("scale_y", 2), ("scale_z", 2)]


def furniture_table(rows, fields=FURNITURE_FIELDS):
    return jmp(fields, rows)


def map_tree():
    """Map 2: two rooms with room models, a chair (turned 90 degrees about Y,
    with its action animation) in room 0, a desk and a lamp that no room file
    holds in room 1, a "(null)" row and a row for a room the map does not list.
    Map 3: a table without scale fields; its one room's "room.bin" is no bin
    model, so only its crate loads. The room table itself is the title's."""
    big = ((-100, 0, -50), (100, 50, 50))
    rows2 = [
        {"dmd_name": "chair", "room_no": 0, "pos_x": 10.0, "pos_y": 0.0, "pos_z": 5.0, "dir_y": 90.0,
         "scale_x": 1.0, "scale_y": 1.0, "scale_z": 1.0},
        {"dmd_name": "desk", "room_no": 1, "pos_x": 250.0, "pos_z": 40.0, "scale_x": 2.0, "scale_y": 2.0,
         "scale_z": 2.0},
        {"dmd_name": "lamp", "room_no": 1, "scale_x": 1.0, "scale_y": 1.0, "scale_z": 1.0},
        {"dmd_name": "(null)", "room_no": 0},
        {"dmd_name": "chair", "room_no": 7},
    ]
    rows3 = [{"dmd_name": "crate", "room_no": 0, "pos_x": 1.0, "pos_y": 2.0, "pos_z": 3.0}]
    no_scale = [f for f in FURNITURE_FIELDS if not f[0].startswith("scale")]
    return {
        "/Map/map2.szp": yaz0(rarc({"jmp": {"furnitureinfo": furniture_table(rows2)}})),
        "/Map/map2/hall.arc": rarc({"room.bin": binmodel(big), "chair.bin": binmodel(),
                                    "anm": {"chair_1.anm": anm()}}),
        "/Map/map2/study.arc": rarc({"room.bin": binmodel(((200, 0, 0), (300, 40, 80))), "desk.bin": binmodel()}),
        "/Map/map3.szp": yaz0(rarc({"jmp": {"furnitureinfo": furniture_table(rows3, no_scale)}})),
        "/Map/map3/cellar.arc": rarc({"room.bin": b"\x07" + bytes(99), "crate.bin": binmodel()}),
    }


def bench_map_tree(rooms=20, pieces=30):
    """Map 12 for the map load's benchmark: 20 rooms, each a room model and 30
    furniture models, and a table of 600 rows placing them."""
    files, rows = {}, []
    for r in range(rooms):
        members = {"room.bin": binmodel(((-100 + 300 * r, 0, -100), (200 + 300 * r, 80, 100)))}
        for k in range(pieces):
            members["f%02d.bin" % k] = binmodel()
            rows.append({"dmd_name": "f%02d" % k, "room_no": r, "pos_x": 300.0 * r + 5 * k, "dir_y": 15.0 * k,
                         "scale_x": 1.0, "scale_y": 1.0, "scale_z": 1.0})
        files["/Map/map12/r%02d.arc" % r] = yay0(rarc(members))
    files["/Map/map12.szp"] = yaz0(rarc({"jmp": {"furnitureinfo": furniture_table(rows)}}))
    return files


def write(out, files):
    for path, data in files.items():
        target = os.path.join(out, path.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        open(target, "wb").write(data)


def game_tree():
    """For the title standing in for the game: a model whose archive offers
    two texture patterns and two colour animations, those of its joint
    animation's stem (the defaults) and two others, told apart by their
    entry and frame counts."""
    faces = {
        "face.mdl": mdl(3, materials=2, textures=3, positions=((0, 0, 0), (2, 2, 2))),
        "face_wait.key": key(3),
        "face_wait.txp": txp([(1, 0, [1, 1])]),
        "blink.txp": txp([(0, 0, [0, 1, 2])], frames=3),
        "face_wait.clk": clk([0]),
        "glow.clk": clk([0, 1], frames=6),
    }
    return {"/Chara/faces.arc": rarc({"faces": faces})}


def main():
    write(sys.argv[1], tree())
    if len(sys.argv) > 2:
        write(sys.argv[2], map_tree())
    if len(sys.argv) > 3:
        write(sys.argv[3], bench_map_tree())
    if len(sys.argv) > 4:
        write(sys.argv[4], game_tree())


main()
