#!/usr/bin/env python3
"""Writes a C++ source that carries the bytes of one or more files as a text.

usage: embed_text.py OUT.cpp NAME [FILE...]
The files are joined in the order given; none gives an empty text. The result
is `std::string_view setup::embedded::NAME()` over exactly those bytes.
"""
import sys


def literal_lines(data):
    line = []
    width = 0
    for b in data:
        if 0x20 <= b < 0x7F and b not in (0x22, 0x5C, 0x3F):
            piece = chr(b)
        else:
            piece = "\\%03o" % b
        line.append(piece)
        width += len(piece)
        if width >= 120 or b == 0x0A:
            yield '"' + "".join(line) + '"'
            line, width = [], 0
    if line:
        yield '"' + "".join(line) + '"'


def main():
    out, name, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    data = b""
    for f in files:
        with open(f, "rb") as fh:
            data += fh.read()
    body = "\n".join(literal_lines(data)) or '""'
    text = (
        "// Generated at build time from the files it carries. Do not edit.\n"
        "#include <string_view>\n"
        "namespace setup::embedded {\n"
        "static const char k_%s[] =\n%s;\n"
        "std::string_view %s() { return {k_%s, sizeof(k_%s) - 1}; }\n"
        "}\n" % (name, body, name, name, name)
    )
    try:
        with open(out, "r", encoding="latin-1") as fh:
            if fh.read() == text:
                return
    except OSError:
        pass
    with open(out, "w", encoding="latin-1") as fh:
        fh.write(text)


if __name__ == "__main__":
    main()
