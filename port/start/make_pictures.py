#!/usr/bin/env python3
"""Draws the start screen's two pictures as PNG files and writes them into a
C++ source as byte arrays: the logo (the product name in blue letters on
black, RGBA) and the loading picture (RGB, with a progress bar)."""
import struct
import sys
import zlib

# 5x7 letters of the product name.
GLYPHS = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#.#.#", "#..##", "#...#", "#...#"],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}


def png(width, height, channels, rows):
    kind = 6 if channels == 4 else 2
    raw = b"".join(b"\0" + bytes(r) for r in rows)

    def chunk(tag, data):
        c = tag + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, kind, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def text_mask(text, cell):
    w = len(text) * 6 * cell
    h = 7 * cell
    mask = [[False] * w for _ in range(h)]
    for i, ch in enumerate(text):
        g = GLYPHS[ch]
        for y in range(7):
            for x in range(5):
                if g[y][x] == "#":
                    for dy in range(cell):
                        row = mask[y * cell + dy]
                        for dx in range(cell):
                            row[(i * 6 + x) * cell + dx] = True
    return mask, w, h


def logo():
    width, height = 720, 320
    mask, mw, mh = text_mask("TANDRY", 20)
    ox, oy = (width - mw) // 2 + 10, (height - mh) // 2
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            inside = 0 <= y - oy < mh and 0 <= x - ox < mw and mask[y - oy][x - ox]
            row += bytes((40, 110, 255, 255)) if inside else bytes((0, 0, 0, 255))
        rows.append(row)
    return png(width, height, 4, rows)


def loading():
    width, height = 640, 360
    mask, mw, mh = text_mask("LOADING", 8)
    ox, oy = (width - mw) // 2, 120
    bar_x0, bar_x1, bar_y0, bar_y1 = 120, 520, 260, 280
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            c = (8, 12, 30)
            if 0 <= y - oy < mh and 0 <= x - ox < mw and mask[y - oy][x - ox]:
                c = (200, 210, 255)
            elif bar_y0 <= y < bar_y1 and bar_x0 <= x < bar_x1:
                edge = y in (bar_y0, bar_y1 - 1) or x in (bar_x0, bar_x1 - 1)
                c = (200, 210, 255) if edge or x < bar_x0 + (bar_x1 - bar_x0) * 2 // 3 else (30, 40, 80)
            row += bytes(c)
        rows.append(row)
    return png(width, height, 3, rows)


def array(name, data):
    lines = [f"extern const unsigned char {name}[] = {{"]
    for i in range(0, len(data), 24):
        lines.append("  " + ",".join(str(b) for b in data[i:i + 24]) + ",")
    lines.append("};")
    lines.append(f"extern const unsigned long {name}_size = {len(data)};")
    return "\n".join(lines)


def main():
    out = sys.argv[1]
    text = "// Made by make_pictures.py at build time.\n"
    text += "namespace setup::pictures {\n"
    text += array("kStartLogo", logo()) + "\n"
    text += array("kLoading", loading()) + "\n"
    text += "}  // namespace setup::pictures\n"
    with open(out, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
