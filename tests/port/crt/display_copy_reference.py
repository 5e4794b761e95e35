#!/usr/bin/env python3
"""The pictures the deflicker title must show, computed without the program.

usage: display_copy_reference.py PLAIN.ppm FILTERED.ppm

PLAIN is the title's 640 x 480 picture as it draws it (tests/titles/
gx_deflicker/main.c). FILTERED is that picture through the console's display
copy as the title sets it up: each row is 8+8 parts the row above, 10+12+10
the row itself and 8+8 the row below (of 64), the edge rows repeated, then
the display gamma 1.7 (a value v becomes v ** (1 / 1.7)).
"""
import sys

from PIL import Image

W, H = 640, 480


def plain():
    rows = [[(64, 64, 64)] * W for _ in range(H)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                rows[y][x] = colour

    rect(0, 40, 640, 140, (0, 0, 0))
    for y in range(40, 140, 2):
        rect(0, y, 640, y + 1, (255, 255, 255))
    for y in range(160, 260, 4):
        rect(0, y, 640, y + 2, (220, 30, 20))
        rect(0, y + 2, 640, y + 4, (20, 40, 200))
    for y in range(280, 380, 4):
        rect(0, y, 320, y + 1, (250, 230, 10))
        rect(320, y, 640, y + 1, (10, 240, 60))
    return rows


def filtered(rows):
    above, here, below = (8 + 8) / 64, (10 + 12 + 10) / 64, (8 + 8) / 64
    out = []
    for y in range(H):
        up, mid, down = rows[max(y - 1, 0)], rows[y], rows[min(y + 1, H - 1)]
        line = []
        for x in range(W):
            px = []
            for c in range(3):
                v = (up[x][c] * above + mid[x][c] * here + down[x][c] * below) / 255.0
                v = min(max(v, 0.0), 1.0)
                px.append(int(round(255.0 * v ** (1 / 1.7))))
            line.append(tuple(px))
        out.append(line)
    return out


def save(rows, path):
    image = Image.new("RGB", (W, H))
    image.putdata([px for row in rows for px in row])
    image.save(path, format="PPM")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    p = plain()
    save(p, sys.argv[1])
    save(filtered(p), sys.argv[2])


if __name__ == "__main__":
    main()
