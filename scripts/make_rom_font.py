#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes src/ui/screen/rom_font_8x8.cpp: the PC's 8 x 8 patterns of characters
0 to 127, taken from an 8 x 8 PSF console font (console-setup-linux ships the VGA's own
8 x 8 set as /usr/share/consolefonts/FullGreek-VGA8.psf.gz).

    python3 scripts/make_rom_font.py /usr/share/consolefonts/FullGreek-VGA8.psf.gz

The font's Unicode table finds each glyph by the code point that code page 437 gives the
character (the smiley for 1, the house for 127 and so on); character 0 is blank.
"""
import gzip
import pathlib
import sys

# Code page 437, characters 1-31 and 127 as the PC shows them; 32-126 are ASCII.
LOW = [0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB,
       0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C,
       0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194,
       0x25B2, 0x25BC]
CODE_POINTS = LOW + list(range(32, 127)) + [0x2302]
# Fonts that lack a code point often carry the same glyph under a near twin.
TWINS = {0x25BA: [0x25B6], 0x25C4: [0x25C0], 0x2022: [0x2219], 0x263C: [0x2600]}


def read_psf(path):
    data = pathlib.Path(path).read_bytes()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    if data[:2] == b"\x36\x04":  # PSF1
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        offset, width = 4, 8
        glyph_bytes = height
        table = data[offset + count * glyph_bytes:] if mode & 2 else b""
        glyphs = [data[offset + i * glyph_bytes: offset + (i + 1) * glyph_bytes] for i in range(count)]
        unicode = {}
        index, pos = 0, 0
        while index < count and pos + 1 < len(table):
            value = table[pos] | table[pos + 1] << 8
            pos += 2
            if value == 0xFFFF:
                index += 1
            elif value != 0xFFFE:
                unicode.setdefault(value, index)
        return width, height, glyphs, unicode
    if data[:4] == b"\x72\xb5\x4a\x86":  # PSF2
        header = int.from_bytes(data[8:12], "little")
        flags = int.from_bytes(data[12:16], "little")
        count = int.from_bytes(data[16:20], "little")
        glyph_bytes = int.from_bytes(data[20:24], "little")
        height = int.from_bytes(data[24:28], "little")
        width = int.from_bytes(data[28:32], "little")
        glyphs = [data[header + i * glyph_bytes: header + (i + 1) * glyph_bytes] for i in range(count)]
        unicode = {}
        if flags & 1:
            table = data[header + count * glyph_bytes:].split(b"\xff")
            for index, entry in enumerate(table[:count]):
                for text in entry.split(b"\xfe")[:1]:
                    for ch in text.decode("utf-8", "replace"):
                        unicode.setdefault(ord(ch), index)
        return width, height, glyphs, unicode
    sys.exit("not a PSF font: " + path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    width, height, glyphs, unicode = read_psf(sys.argv[1])
    if width != 8 or height != 8:
        sys.exit("the font is %d x %d, not 8 x 8" % (width, height))
    rows = []
    for code, point in enumerate(CODE_POINTS):
        if point == 0:
            pattern = bytes(8)
        elif any(p in unicode for p in [point] + TWINS.get(point, [])):
            pattern = glyphs[next(unicode[p] for p in [point] + TWINS.get(point, []) if p in unicode)]
        else:
            sys.exit("the font has no glyph for U+%04X (character %d)" % (point, code))
        rows.append("    {" + ", ".join("0x%02X" % b for b in pattern) + "},  // %d" % code)
    out = pathlib.Path(__file__).resolve().parent.parent / "src/ui/screen/rom_font_8x8.cpp"
    out.write_text(
        "// The PC's 8 x 8 character patterns for 0 to 127, written by scripts/make_rom_font.py\n"
        "// from the VGA 8 x 8 console font of Debian's console-setup-linux (FullGreek-VGA8).\n"
        "#include \"frontend/screen/rom_font_8x8.h\"\n\n"
        "namespace velmorak {\n\n"
        "const std::array<std::array<uint8_t, 8>, 128> RomFont8x8 = {{\n"
        + "\n".join(rows) + "\n}};\n\n}  // namespace velmorak\n")
    print("wrote", out)


if __name__ == "__main__":
    main()
