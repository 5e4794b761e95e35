#!/usr/bin/env python3
"""The two releases' disc files for the Umbravale overlay tests, written and
checked independently of the program's own archive code.

  umbravale_discs.py write <folder>
      <folder>/usa/... and <folder>/eu/...: the disc files by disc path
      (Map/..., Event/...), each event archive in its own container (Yay0 or
      Yaz0 with back-references, or stored plain); <folder>/expect/...: what
      the overlay must hold.
  umbravale_discs.py check <overlay folder> <folder>
      Reads the overlay with this file's own RARC and Yay0 readers and
      compares it with expect/; prints "ok" or the first difference.

Archives come from rarc_writer.py, containers from lz_encoder.py (both in
tests/port/archive). The event08 scripts are the golden CR LF files in
umbravale/; message tables are made here.
"""
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "archive"))
import lz_encoder  # noqa: E402
import rarc_writer  # noqa: E402

CRLF = b"\r\n"
SJIS_USA = bytes.fromhex("8169827482728260816A")
SJIS_PAL = bytes.fromhex("8169826F8260826B816A")


def golden(name):
    return open(os.path.join(HERE, "umbravale", name), "rb").read()


def table(lines, label, japanese=False):
    """A message table of `lines` CR LF lines; line 38 is the label line."""
    out = []
    for i in range(lines):
        if i == 38:
            out.append(label)
        elif japanese:
            out.append("メッセージ{}".format(i).encode("shift_jis"))
        else:
            out.append("message {}".format(i).encode())
    return CRLF.join(out) + CRLF


def extended(tbl, n, japanese):
    """The table as the lab's choice extends it, written out by hand here."""
    lines = tbl.split(CRLF)
    while lines and lines[-1] == b"":
        lines.pop()
    base = lines[38].rstrip(b". ")
    lines += [b""] * (n - len(lines))
    lines.append(base + (SJIS_USA if japanese else b" (USA)"))
    lines.append(base + (SJIS_PAL if japanese else b" (PAL)"))
    return CRLF.join(lines) + CRLF + CRLF


def rnd(seed, n):
    r = random.Random(seed)
    return bytes(r.randrange(256) for _ in range(n))


def spec_of(files):
    """rarc_writer's tree from {"dir/name": bytes}."""
    root = {"name": "scene", "children": []}
    for path in sorted(files):
        node = root
        parts = path.split("/")
        for d in parts[:-1]:
            found = [c for c in node["children"] if c.get("name") == d and "children" in c]
            if found:
                node = found[0]
            else:
                sub = {"name": d, "children": []}
                node["children"].append(sub)
                node = sub
        node["children"].append({"name": parts[-1], "hex": files[path].hex()})
    return root


def pack(kind, data):
    if kind == "yay0":
        return lz_encoder.yay0(data)[0]
    if kind == "yaz0":
        return lz_encoder.yaz0(data)[0]
    return data


# What each disc holds. N (the longest table) is 50 in both event08 archives.
def discs():
    usa_tables = {
        "message/english.txt": table(40, b"Shall we go in?..."),
        "message/japanese.txt": table(45, "はいりますか".encode("shift_jis") + b"...", japanese=True),
        "message/french.txt": table(50, b"On y va ? . ."),
    }
    eu_tables = {
        "message/english.txt": table(50, b"Into the shadows . . ."),
        "message/japanese.txt": table(44, "かげへ".encode("shift_jis") + b" ...", japanese=True),
    }
    usa = {
        "event08": dict(usa_tables, **{"text/event08.txt": b"<EVENT>(8)\r\n<CASE>\"start\"\r\n<END>\r\n",
                                       "model/lab.bmd": rnd(1, 3000), "text/help.txt": b"usa help\r\n"}),
        "event16": {"text/event16.txt": b"<MSG>(16) usa\r\n", "model/x.bmd": rnd(2, 700)},
        "event73": {"text/event73.txt": b"<MSG>(73) same\r\n", "model/y.bmd": rnd(3, 400)},
    }
    eu = {
        "event08": dict(eu_tables, **{"text/event08.txt": golden("event08_pal.txt"), "model/lab.bmd": rnd(4, 2500)}),
        "event16": {"text/event16.txt": b"<MSG>(16) pal, longer than the usa one\r\n", "model/x.bmd": rnd(5, 900)},
        "event73": {"text/event73.txt": b"<MSG>(73) same\r\n", "model/y.bmd": rnd(6, 300)},
    }
    containers = {"usa": {"event08": "yay0", "event16": "yay0", "event73": "yay0"},
                  "eu": {"event08": "yaz0", "event16": "plain", "event73": "yay0"}}
    maps = {"usa": {"Map/map2.szp": pack("yay0", rnd(7, 5000) + bytes(3000))},
            "eu": {"Map/map2u.szp": pack("yaz0", rnd(8, 6000) + bytes(2000)), "Map/map2.szp": rnd(9, 100)}}
    return {"usa": usa, "eu": eu}, containers, maps


def write(folder):
    members, containers, maps = discs()
    for disc in ("usa", "eu"):
        for path, data in maps[disc].items():
            put(os.path.join(folder, disc, path), data)
        for event, files in members[disc].items():
            arc = rarc_writer.build(spec_of(files))
            put(os.path.join(folder, disc, "Event", event + ".szp"), pack(containers[disc][event], arc))
    # The overlay: the root tree is the USA archives with the European texts
    # for the USA game; usa/ the European archives with the USA texts.
    expect = os.path.join(folder, "expect")
    put(os.path.join(expect, "Map/map2u.szp"), maps["eu"]["Map/map2u.szp"])
    put(os.path.join(expect, "usa/Map/map2.szp"), maps["usa"]["Map/map2.szp"])
    for prefix, own, other in (("", "usa", "eu"), ("usa/", "eu", "usa")):
        lines = []
        for event in ("event08", "event16", "event73"):
            text = "text/" + event + ".txt"
            files = dict(members[own][event])
            if event == "event08":
                n = max(len(v.split(CRLF)) - 1 for k, v in files.items() if k.startswith("message/"))
                files[text] = golden("event08_patched.txt").replace(b"(50)", b"(%d)" % n).replace(
                    b"(51)", b"(%d)" % (n + 1))
                for k in files:
                    if k.startswith("message/"):
                        files[k] = extended(files[k], n, "japanese" in k)
            elif members[own][event][text] == members[other][event][text]:
                continue
            else:
                files[text] = members[other][event][text]
            for k, v in files.items():
                put(os.path.join(expect, prefix + "Event", event + ".szp.members", k), v)
            lines.append("/Event/{0}.szp -> {1}Event/{0}.szp [always]\n".format(event, prefix))
        first = ("/Map/map2.szp -> Map/map2u.szp [hidden]\n" if not prefix
                 else "/Map/map2u.szp -> usa/Map/map2.szp [hidden]\n")
        put(os.path.join(expect, prefix + "manifest.txt"), (first + "".join(lines)).encode())


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(data)


# ---- reading, for the check ----

def unyay0_stored(data):
    """A store-only Yay0: every flag bit a literal, no links."""
    assert data[:4] == b"Yay0", "not Yay0"
    size, link, chunk = struct.unpack(">III", data[4:16])
    words = (size + 31) // 32
    assert link == chunk == 16 + 4 * words, "tables of a store-only container"
    assert data[16:link] == b"\xff" * (4 * words), "flag words"
    assert len(data) == chunk + size, "length"
    return data[chunk:]


def members(arc):
    assert arc[:4] == b"RARC"
    data_at = struct.unpack(">I", arc[0x0C:0x10])[0] + 0x20
    node_at, _, entry_at, _, string_at = (v + 0x20 if i != 1 and i != 3 else v
                                          for i, v in enumerate(struct.unpack(">IIIII", arc[0x24:0x38])))
    out = {}

    def name(off):
        end = arc.index(b"\0", string_at + off)
        return arc[string_at + off:end].decode()

    def walk(node, prefix, depth):
        assert depth < 64
        count, first = struct.unpack(">HI", arc[node_at + 16 * node + 10:node_at + 16 * node + 16])
        for i in range(first, first + count):
            e = entry_at + 20 * i
            word, value, size = struct.unpack(">III", arc[e + 4:e + 16])
            nm = name(word & 0xFFFFFF)
            if nm in (".", ".."):
                continue
            if word & 0x02000000:
                walk(value, prefix + nm + "/", depth + 1)
            else:
                out[prefix + nm] = arc[data_at + value:data_at + value + size]

    walk(0, "", 0)
    return out


def check(overlay, folder):
    expect = os.path.join(folder, "expect")
    want_files = set()
    for base, _, files in os.walk(expect):
        for f in files:
            rel = os.path.relpath(os.path.join(base, f), expect)
            if ".szp.members" in rel:
                want_files.add(rel.split(".members")[0])
            else:
                want_files.add(rel)
    got_files = set()
    for base, _, files in os.walk(overlay):
        for f in files:
            got_files.add(os.path.relpath(os.path.join(base, f), overlay))
    got_files.discard("overlay.key")
    if got_files != want_files:
        return "files: got %s, want %s" % (sorted(got_files), sorted(want_files))
    for rel in sorted(want_files):
        got = open(os.path.join(overlay, rel), "rb").read()
        if not rel.endswith(".szp") or "/Map/" in "/" + rel:
            if got != open(os.path.join(expect, rel), "rb").read():
                return rel + ": bytes differ"
            continue
        try:
            arc = members(unyay0_stored(got))
        except AssertionError as e:
            return "%s: %s" % (rel, e)
        want_dir = os.path.join(expect, rel + ".members")
        want = {}
        for base, _, files in os.walk(want_dir):
            for f in files:
                p = os.path.join(base, f)
                want[os.path.relpath(p, want_dir)] = open(p, "rb").read()
        if set(arc) != set(want):
            return "%s: members %s, want %s" % (rel, sorted(arc), sorted(want))
        for k in sorted(want):
            if arc[k] != want[k]:
                return "%s: member %s differs" % (rel, k)
    return "ok"


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        print(check(sys.argv[2], sys.argv[3]))
