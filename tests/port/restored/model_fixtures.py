#!/usr/bin/env python3
"""Player model files for the early-model and Brann tests, written and read
back independently of the program's model code. The layout (header counts
and tables, 288-byte materials, 8-byte samplers) is the one the program
reads; it is unverified against retail data.

  model_fixtures.py write <folder> [variant]
      <folder>/model/olloe.szp (Yaz0), bbrann.szp (Yay0), the loaded-form
      source ollo.mdl (the retail player model) and bbrann.mdl / olloe.mdl
      as plain files. Variants give hostile early files: truncated,
      hugecount, pastend, badstage, notarc, nomember; "big" gives
      player-sized models (the benchmark's).
  model_fixtures.py check-early <olloe.mdl> <ollo.mdl> <copy>
      Re-parses a built early copy: every retail sampler shows the retail
      texture (palette formats texture 0), every early stage the early
      sampler and texture, no early texture duplicated, joints unchanged.
  model_fixtures.py check-brann <bbrann.mdl> <n> <copy>
      Re-parses a built Brann model for n player samplers.
Both checks print "ok <summary>" or the first difference.
  model_fixtures.py key <out> <joint>.<channel>=<count>:<f>,<f>... ...
  model_fixtures.py channel <key file> <joint> <channel>
      Writes a key file; prints a channel's count and floats.
The restored models' archives (shadow, bfire, vbody, /Game/game_usa.szp)
and the Scryglass map's archive (/Orvath/map2/gidemap.szp, holding the
early picture timg/gide_oll.bin) are written with every variant.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "archive"))
sys.path.insert(0, os.path.join(HERE, "..", "setup"))
import lz_encoder  # noqa: E402
import rarc_writer  # noqa: E402
from umbravale_discs import spec_of  # noqa: E402

JOINTS = 65


def tex_size(t, w, h):
    cd = lambda a, b: (a + b - 1) // b  # noqa: E731
    if t in (3, 10):
        return cd(w, 8) * 32 * cd(h, 8)
    if t in (4, 5):
        return cd(w, 8) * 32 * cd(h, 4)
    if t in (6, 7, 8):
        return cd(w, 4) * 32 * cd(h, 4)
    if t == 9:
        return cd(w, 4) * 64 * cd(h, 4)
    return 0


def pattern(seed, n):
    return bytes((seed * 31 + i * 7 + (i >> 3)) & 255 for i in range(n))


def align(b, n=32):
    return b + b"\0" * (-len(b) % n)


def model(textures, samplers, materials, joint_seed=5):
    """textures: [(type, w, h, seed)], samplers: [(texture, tag)],
    materials: [[sampler index of each stage]]."""
    out = bytearray(128)
    ja = len(out)
    out += pattern(joint_seed, JOINTS * 16)
    jb = len(out)
    out += pattern(joint_seed + 1, JOINTS * 48)
    refs = []
    for t, w, h, seed in textures:
        out = bytearray(align(bytes(out)))
        refs.append(len(out))
        out += struct.pack(">BxHH", t, w, h) + b"\0" * 27 + pattern(seed, tex_size(t, w, h))
    out = bytearray(align(bytes(out)))
    tt = len(out)
    for r in refs:
        out += struct.pack(">I", r)
    out = bytearray(align(bytes(out)))
    mt = len(out)
    for stages in materials:
        m = bytearray(288)
        m[7] = len(stages)
        for i, s in enumerate(stages[:8]):
            struct.pack_into(">H", m, 32 + 32 * i + 2, s)
            m[32 + 32 * i] = 0x40 + i
        out += m
    st = len(out)
    for tex, tag in samplers:
        out += struct.pack(">HHI", tex, tag, 0x11220000 | tag)
    out = bytearray(align(bytes(out)))
    struct.pack_into(">I", out, 0, 0x04B40000)
    struct.pack_into(">HxxH", out, 8, JOINTS, JOINTS)
    struct.pack_into(">HxxHxxH", out, 32, len(textures), len(samplers), len(materials))
    struct.pack_into(">I", out, 48, ja)
    struct.pack_into(">I", out, 56, jb)
    struct.pack_into(">I", out, 96, tt)
    struct.pack_into(">II", out, 104, mt, st)
    return bytes(out)


def early():
    # Texture 0 is shared with the retail model, texture 1 is the early's own.
    return model([(6, 8, 8, 1), (4, 16, 8, 2)], [(0, 1), (1, 2), (0, 3)], [[0], [1, 2], [2, 0, 1]])


def retail():
    # 0 = the early texture 0 byte for byte, 1 its own (carried over), 2 a
    # palette format (texture 0), 3 the same size as early 0 but other bytes.
    return model([(6, 8, 8, 1), (9, 8, 4, 9), (2, 8, 8, 0), (6, 8, 8, 7)],
                 [(0, 10), (1, 11), (2, 12), (3, 13), (1, 14)], [[0, 1], [2], [3, 4]])


def brann():
    # Material 4 uses sampler 1, material 6 sampler 2: they differ.
    return model([(6, 8, 8, 20), (6, 8, 8, 21), (6, 8, 8, 22)], [(0, 30), (1, 31), (2, 32)],
                 [[0], [0, 2], [1], [2], [1, 0], [2], [2, 1]])


def big():
    """Player-sized models (about 400 KiB each): 24 textures of 96x96,
    half of the retail ones shared with the early model, 40 materials."""
    tex = lambda seeds: [(6, 96, 96, x) for x in seeds]  # noqa: E731
    mats = [[i % 24, (i * 7) % 24] for i in range(40)]
    e = model(tex(range(100, 124)), [(i, 200 + i) for i in range(24)], mats)
    r = model(tex(list(range(100, 112)) + list(range(300, 312))), [(i % 24, 400 + i) for i in range(30)], mats)
    b = model(tex(range(500, 524)), [(i, 600 + i) for i in range(24)], mats)
    return e, r, b


def key(channels, joints=2):
    """A key file: channels[(joint, channel)] = (count, floats); the others
    have no keys. Header: +0 joint count, +20 float data, +24 channel
    starts (9 words a joint), +28 channel counts (9 halfwords a joint)."""
    floats, starts, counts = [], [0] * (9 * joints), [0] * (9 * joints)
    for (j, ch), (n, values) in sorted(channels.items()):
        starts[9 * j + ch], counts[9 * j + ch] = len(floats), n
        floats += values
    out = bytearray(32)
    st = len(out)
    out += struct.pack(">%dI" % len(starts), *starts)
    ct = len(out)
    out += struct.pack(">%dH" % len(counts), *counts)
    out = bytearray(align(bytes(out), 4))
    fo = len(out)
    out += struct.pack(">%df" % len(floats), *floats)
    struct.pack_into(">H", out, 0, joints)
    struct.pack_into(">III", out, 20, fo, st, ct)
    return bytes(out)


def key_channel(b, j, ch):
    fo, st, ct = struct.unpack(">III", b[20:32])
    n = struct.unpack(">H", b[ct + 18 * j + 2 * ch:ct + 18 * j + 2 * ch + 2])[0]
    s = struct.unpack(">I", b[st + 36 * j + 4 * ch:st + 36 * j + 4 * ch + 4])[0]
    g = 4 if n & 0x8000 else 3
    count = 1 if n < 2 else (n & 0x7FFF) * g
    return n, list(struct.unpack(">%df" % count, b[fo + 4 * s:fo + 4 * s + 4 * count]))


def restored(folder):
    """The restored models' archives: the early Sludgar with its own keys
    (renamed), bfire's retail keys, the early Hoovrix and the game archive
    holding the retail Hoovrix's keys in a sub-archive."""
    k = lambda y: key({(0, 7): y, (1, 7): (2, [0.0, 1.0, 0.0, 2.0, 3.0, 0.0])})  # noqa: E731
    shadow = {"model/shadow.mdl": brann(), "key/syutugen.key": k((0, [])), "key/wait.key": k((1, [5.0])),
              "key/kieru.key": k((0x8002, [0.0, 1.0, 0.0, 0.0, 2.0, 4.0, 0.0, 0.0])),
              "key/kinko.key": b"short"}
    bfire = {"key/appear.key": b"r", "key/dappear.key": b"r", "key/dwait.key": b"r", "key/nigeru.key": b"r",
             "key/other.key": b"r"}
    vbody = {"model/vbody.mdl": early(), "key/suck.key": k((0, []))}
    game = {"model/vbody.arc": lz_encoder.yaz0(arc({"key/suck.key": b"r", "key/blow.key": b"r"}))[0]}
    d = os.path.join(folder, "model")
    for name, files in (("shadow", shadow), ("bfire", bfire), ("vbody", vbody)):
        open(os.path.join(d, name + ".szp"), "wb").write(lz_encoder.yay0(arc(files))[0])
    os.makedirs(os.path.join(folder, "Game"), exist_ok=True)
    open(os.path.join(folder, "Game", "game_usa.szp"), "wb").write(lz_encoder.yaz0(arc(game))[0])
    # The Scryglass map's archive: the early picture of Ollo below a folder,
    # after a retail file.
    os.makedirs(os.path.join(folder, "Orvath", "map2"), exist_ok=True)
    gide = {"map/gidemap.bti": pattern(3, 96), "timg/gide_oll.bin": pattern(9, 200)}
    open(os.path.join(folder, "Orvath", "map2", "gidemap.szp"), "wb").write(lz_encoder.yaz0(arc(gide))[0])


def arc(files):
    return rarc_writer.build(spec_of(files))


def hostile(variant, m):
    b = bytearray(m)
    if variant == "truncated":
        return bytes(b[:600])
    if variant == "hugecount":
        struct.pack_into(">H", b, 32, 0xFFFF)
    elif variant == "pastend":
        struct.pack_into(">I", b, 108, len(b) - 4)
    elif variant == "badstage":
        mt = struct.unpack(">I", b[104:108])[0]
        struct.pack_into(">H", b, mt + 32 + 2, 99)
    return bytes(b)


def write(folder, variant=""):
    d = os.path.join(folder, "model")
    os.makedirs(d, exist_ok=True)
    if variant == "big":
        e, r, b = big()
        open(os.path.join(d, "olloe.szp"), "wb").write(lz_encoder.yaz0(arc({"model/olloe.mdl": e}))[0])
        open(os.path.join(d, "bbrann.szp"), "wb").write(lz_encoder.yay0(arc({"model/bbrann.mdl": b}))[0])
        open(os.path.join(d, "ollo.mdl"), "wb").write(r)
        return
    e = hostile(variant, early())
    files = {"model/olloe.mdl": e} if variant != "nomember" else {"model/other.mdl": e}
    olloe = lz_encoder.yaz0(arc(files))[0] if variant != "notarc" else b"Yaz0 but not an archive"
    open(os.path.join(d, "olloe.szp"), "wb").write(olloe)
    open(os.path.join(d, "bbrann.szp"), "wb").write(lz_encoder.yay0(arc({"model/bbrann.mdl": brann()}))[0])
    for name, data in (("olloe.mdl", e), ("ollo.mdl", retail()), ("bbrann.mdl", brann())):
        open(os.path.join(d, name), "wb").write(data)
    restored(folder)


class Model:
    def __init__(self, b):
        self.b = b
        u16 = lambda at: struct.unpack(">H", b[at:at + 2])[0]  # noqa: E731
        u32 = lambda at: struct.unpack(">I", b[at:at + 4])[0]  # noqa: E731
        self.nt, self.ns, self.nm = u16(32), u16(36), u16(40)
        self.joints = b[u32(48):u32(48) + JOINTS * 16] + b[u32(56):u32(56) + JOINTS * 48]
        self.textures = []
        for i in range(self.nt):
            at = u32(u32(96) + 4 * i)
            t, w, h = b[at], u16(at + 2), u16(at + 4)
            self.textures.append(b[at:at + 32 + tex_size(t, w, h)])
        st = u32(108)
        self.samplers = [b[st + 8 * i:st + 8 * i + 8] for i in range(self.ns)]
        mt = u32(104)
        self.stages = []
        for m in range(self.nm):
            n = min(b[mt + 288 * m + 7], 8)
            self.stages.append([u16(mt + 288 * m + 32 + 32 * s + 2) for s in range(n)])

    def texture_of(self, sampler):
        return self.textures[struct.unpack(">H", sampler[:2])[0]]


def check_early(e, r, c):
    if c.joints != e.joints:
        return "joints differ"
    for i, s in enumerate(r.samplers):
        got = c.samplers[i]
        if got[2:] != s[2:]:
            return "retail sampler %d: bytes %s, want %s" % (i, got.hex(), s.hex())
        want = r.texture_of(s)
        if tex_size(want[0], *struct.unpack(">HH", want[2:6])) == 0:
            want = e.textures[0]
        if c.texture_of(got) != want:
            return "retail sampler %d shows another texture" % i
    for m, stages in enumerate(e.stages):
        for k, idx in enumerate(stages):
            if c.samplers[c.stages[m][k]] != e.samplers[idx]:
                return "early material %d stage %d: another sampler" % (m, k)
    carried = c.textures[len(e.textures):]
    if c.textures[:len(e.textures)] != e.textures or any(t in e.textures for t in carried):
        return "early textures changed or duplicated"
    return "ok textures %d samplers %d carried %d" % (c.nt, c.ns, len(carried))


def check_brann(f, n, c):
    s = f.stages[4][0]
    if c.ns != n + f.ns or c.joints != f.joints or c.textures != f.textures:
        return "counts, joints or textures differ"
    if any(c.samplers[i] != f.samplers[s] for i in range(n)):
        return "a player sampler is not material 4's"
    if c.samplers[n:] != f.samplers:
        return "Brann's own samplers moved"
    for m, stages in enumerate(f.stages):
        if c.stages[m] != [x + n for x in stages]:
            return "material %d stages %s" % (m, c.stages[m])
    return "ok samplers %d" % c.ns


if __name__ == "__main__":
    cmd = sys.argv[1]
    rd = lambda p: Model(open(p, "rb").read())  # noqa: E731
    if cmd == "write":
        write(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "")
    elif cmd == "check-early":
        print(check_early(rd(sys.argv[2]), rd(sys.argv[3]), rd(sys.argv[4])))
    elif cmd == "key":
        # key <out> <joint>:<channel>=<count>:<float>,... ...
        ch = {}
        for a in sys.argv[3:]:
            where, n, values = a.replace("=", ":").split(":", 2)
            j, c = where.split(".")
            ch[(int(j), int(c))] = (int(n, 0), [float(v) for v in values.split(",") if v])
        open(sys.argv[2], "wb").write(key(ch))
    elif cmd == "channel":
        n, values = key_channel(open(sys.argv[2], "rb").read(), int(sys.argv[3]), int(sys.argv[4]))
        print(n, " ".join("%g" % v for v in values))
    elif cmd == "check-brann":
        print(check_brann(rd(sys.argv[2]), int(sys.argv[3]), rd(sys.argv[4])))
