#!/usr/bin/python3
"""PIL's decoding of an image file, written as 8-bit RGBA."""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    data = image.convert("RGBA").tobytes()
with open(sys.argv[2], "wb") as f:
    f.write(data)
