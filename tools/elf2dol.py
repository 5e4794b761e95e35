#!/usr/bin/env python3
"""Turns a PowerPC ELF executable into the recompiler's inputs.

    elf2dol.py TITLE.elf OUT_DIR

writes into OUT_DIR:
  main.dol     text sections in slots 0-6, data sections in slots 7-17, the
               BSS range and the entry point
  symbols.txt  one line per function, object and code label:
               "<name> = .<section>:0x<addr>; // type:<type> size:0x<size> scope:<scope>"
  splits.txt   the host-replaced units: every code section named
               ".hle.<lib>" becomes the unit "<lib>/<lib>_stubs.c"
  hooks.txt    an empty hooks list (comments only)

The ELF must be a 32-bit big-endian PowerPC executable whose loaded sections
lie in MEM1 (0x80000000-0x817FFFFF). Standard library only.
"""

import os
import re
import struct
import sys

MEM1_LO = 0x80000000
MEM1_HI = 0x81800000
TEXT_SLOTS = 7
DATA_SLOTS = 11
HEADER_SIZE = 0x100
MERGE_GAP = 0x100  # sections of one kind closer than this share a DOL slot

SHT_SYMTAB = 2
SHT_NOBITS = 8
SHF_ALLOC = 0x2
SHF_EXECINSTR = 0x4
SHN_UNDEF = 0
SHN_LORESERVE = 0xFF00

STT_NOTYPE, STT_OBJECT, STT_FUNC, STT_SECTION, STT_FILE = 0, 1, 2, 3, 4
# Section-boundary symbols the linker defines: not code labels.
LINKER_SYMBOLS = {"__bss_start", "_edata", "_end", "_etext", "__etext", "edata", "end", "etext",
                  "__init_array_start", "__init_array_end", "__fini_array_start", "__fini_array_end"}
STB_LOCAL = 0


class ConvertError(Exception):
    pass


class Section:
    def __init__(self, name, stype, flags, addr, offset, size, link):
        self.name = name
        self.type = stype
        self.flags = flags
        self.addr = addr
        self.offset = offset
        self.size = size
        self.link = link

    @property
    def alloc(self):
        return bool(self.flags & SHF_ALLOC)

    @property
    def code(self):
        return bool(self.flags & SHF_EXECINSTR)

    @property
    def nobits(self):
        return self.type == SHT_NOBITS


def read_elf(data):
    if len(data) < 52 or data[:4] != b"\x7fELF":
        raise ConvertError("not an ELF file")
    if data[4] != 1 or data[5] != 2:
        raise ConvertError("not a 32-bit big-endian ELF file")
    (etype, machine, _ver, entry, _phoff, shoff, _flags, _ehsize, _phentsize,
     _phnum, shentsize, shnum, shstrndx) = struct.unpack_from(">HHIIIIIHHHHHH", data, 16)
    if machine != 20:
        raise ConvertError("not a PowerPC ELF file (machine %d)" % machine)
    if etype != 2:
        raise ConvertError("not an executable ELF file (type %d)" % etype)
    if shoff == 0 or shnum == 0 or shentsize < 40:
        raise ConvertError("ELF file has no section headers")
    if shoff + shnum * shentsize > len(data):
        raise ConvertError("ELF section headers lie past the end of the file")
    raw = []
    for i in range(shnum):
        raw.append(struct.unpack_from(">IIIIIIIIII", data, shoff + i * shentsize))
    if shstrndx >= shnum:
        raise ConvertError("ELF section name table is missing")
    names_off, names_size = raw[shstrndx][4], raw[shstrndx][5]
    names = data[names_off:names_off + names_size]

    def cstr(table, off):
        end = table.find(b"\0", off)
        if end < 0:
            end = len(table)
        return table[off:end].decode("utf-8", "replace")

    sections = []
    for (name, stype, flags, addr, offset, size, link, _info, _align, _entsize) in raw:
        sec = Section(cstr(names, name), stype, flags, addr, offset, size, link)
        if not sec.nobits and sec.size and sec.offset + sec.size > len(data):
            raise ConvertError("ELF section %s lies past the end of the file" % sec.name)
        sections.append(sec)

    symbols = []
    for sec in sections:
        if sec.type != SHT_SYMTAB:
            continue
        if sec.link >= len(sections):
            raise ConvertError("ELF symbol table has no string table")
        strsec = sections[sec.link]
        strtab = data[strsec.offset:strsec.offset + strsec.size]
        for off in range(sec.offset + 16, sec.offset + sec.size - 15, 16):
            name, value, size, info, _other, shndx = struct.unpack_from(">IIIBBH", data, off)
            symbols.append((cstr(strtab, name), value, size, info & 0xF, info >> 4, shndx))
    return entry, sections, symbols


def section_bytes(data, sec):
    return data[sec.offset:sec.offset + sec.size]


def group_sections(data, secs):
    """Merges sections of one kind that lie close together into DOL slots."""
    groups = []
    for sec in sorted(secs, key=lambda s: s.addr):
        body = section_bytes(data, sec)
        if groups and groups[-1][0] + len(groups[-1][1]) + MERGE_GAP > sec.addr:
            start, buf = groups[-1]
            gap = sec.addr - (start + len(buf))
            if gap < 0:
                raise ConvertError("ELF sections overlap at %08X" % sec.addr)
            buf.extend(b"\0" * gap)
            buf.extend(body)
        else:
            groups.append((sec.addr, bytearray(body)))
    for _, buf in groups:
        buf.extend(b"\0" * (-len(buf) % 4))
    return groups


def build_dol(data, entry, sections):
    loaded = [s for s in sections if s.alloc and s.size]
    for s in loaded:
        if s.addr < MEM1_LO or s.addr + s.size > MEM1_HI:
            raise ConvertError("section %s (%08X, 0x%X bytes) lies outside MEM1"
                               % (s.name, s.addr, s.size))
    text = group_sections(data, [s for s in loaded if s.code and not s.nobits])
    datas = group_sections(data, [s for s in loaded if not s.code and not s.nobits])
    if not text:
        raise ConvertError("ELF file has no code")
    if len(text) > TEXT_SLOTS:
        raise ConvertError("too many text ranges for a DOL (%d > %d)" % (len(text), TEXT_SLOTS))
    if len(datas) > DATA_SLOTS:
        raise ConvertError("too many data ranges for a DOL (%d > %d)" % (len(datas), DATA_SLOTS))
    bss = [s for s in loaded if s.nobits]
    bss_lo = min((s.addr for s in bss), default=0)
    bss_hi = max((s.addr + s.size for s in bss), default=0)

    offs = [0] * 18
    addrs = [0] * 18
    sizes = [0] * 18
    body = bytearray()
    pos = HEADER_SIZE
    slots = [(i, g) for i, g in enumerate(text)] + [(7 + i, g) for i, g in enumerate(datas)]
    for slot, (addr, buf) in slots:
        pad = -pos % 32
        body.extend(b"\0" * pad)
        pos += pad
        offs[slot], addrs[slot], sizes[slot] = pos, addr, len(buf)
        body.extend(buf)
        pos += len(buf)
    header = struct.pack(">18I18I18III", *offs, *addrs, *sizes, bss_lo, bss_hi - bss_lo) \
        + struct.pack(">I", entry)
    header += b"\0" * (HEADER_SIZE - len(header))
    return header + bytes(body)


NAME_BAD = re.compile(r'[\s"\\]')


def map_section_name(sec):
    if sec.code:
        return "init" if sec.name == ".init" else "text"
    name = re.sub(r"[^A-Za-z0-9_]", "_", sec.name.lstrip("."))
    return name or "data"


def build_symbols(sections, symbols):
    funcs = {}    # address -> (rank, name, size, scope, section)
    entries = []  # (addr, kind, name, size, scope, section)
    for (name, value, size, stype, bind, shndx) in symbols:
        if not name or stype in (STT_SECTION, STT_FILE) or name.startswith(".L"):
            continue
        if shndx == SHN_UNDEF or shndx >= SHN_LORESERVE or shndx >= len(sections):
            continue
        sec = sections[shndx]
        if not sec.alloc:
            continue
        name = NAME_BAD.sub("_", name)
        scope = "local" if bind == STB_LOCAL else "global"
        secname = map_section_name(sec)
        if stype == STT_FUNC and sec.code:
            if size == 0:
                # The recompiler leaves size-0 functions out; calls to them
                # would stop the run.
                sys.stderr.write("elf2dol: warning: function %s has no size (missing .size?)\n" % name)
            rank = (0 if scope == "global" else 1, name)
            if value not in funcs or rank < funcs[value][0]:
                funcs[value] = (rank, name, size, scope, secname)
        elif stype == STT_OBJECT or (stype == STT_NOTYPE and name.startswith("jumptable_")):
            entries.append((value, "object", name, size, scope, secname))
        elif stype == STT_NOTYPE and sec.code and name not in LINKER_SYMBOLS:
            entries.append((value, "label", name, 0, scope, secname))
    for addr, (_, name, size, scope, secname) in funcs.items():
        entries.append((addr, "function", name, size, scope, secname))
    # A label where a function starts adds nothing.
    entries = [e for e in entries if not (e[1] == "label" and e[0] in funcs)]
    order = {"function": 0, "label": 1, "object": 2}
    entries.sort(key=lambda e: (e[0], order[e[1]], e[2]))

    # Names must be unique: later duplicates get their address appended.
    seen = set()
    lines = []
    for addr, kind, name, size, scope, secname in entries:
        if name in seen:
            name = "%s_%08X" % (name, addr)
        seen.add(name)
        line = "%s = .%s:0x%08X; // type:%s" % (name, secname, addr, kind)
        if kind != "label":
            line += " size:0x%X" % size
        line += " scope:%s" % scope
        lines.append(line)
    return "".join(l + "\n" for l in lines)


def build_splits(sections):
    out = ["Sections:",
           "\t.init       type:code align:4",
           "\t.text       type:code align:4",
           "\t.rodata     type:rodata align:4",
           "\t.data       type:data align:4",
           "\t.bss        type:bss align:4",
           ""]
    for sec in sorted(sections, key=lambda s: s.addr):
        if not (sec.alloc and sec.code and sec.size and sec.name.startswith(".hle.")):
            continue
        lib = sec.name[len(".hle."):]
        if not re.fullmatch(r"[A-Za-z0-9_]+", lib):
            raise ConvertError("bad host-replaced section name %s" % sec.name)
        out.append("%s/%s_stubs.c:" % (lib, lib))
        out.append("\t.text       start:0x%08X end:0x%08X" % (sec.addr, sec.addr + sec.size))
        out.append("")
    return "\n".join(out) + "\n"


HOOKS_TEXT = "# Hooked functions and patch lines of this title: none.\n"


def convert(elf_path, out_dir):
    with open(elf_path, "rb") as f:
        data = f.read()
    entry, sections, symbols = read_elf(data)
    outputs = {
        "main.dol": build_dol(data, entry, sections),
        "symbols.txt": build_symbols(sections, symbols).encode(),
        "splits.txt": build_splits(sections).encode(),
        "hooks.txt": HOOKS_TEXT.encode(),
    }
    os.makedirs(out_dir, exist_ok=True)
    for name, blob in outputs.items():
        tmp = os.path.join(out_dir, name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(blob)
        os.replace(tmp, os.path.join(out_dir, name))


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: elf2dol.py TITLE.elf OUT_DIR\n")
        return 2
    try:
        convert(argv[1], argv[2])
    except (ConvertError, OSError) as e:
        sys.stderr.write("elf2dol: %s: %s\n" % (argv[1], e))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
