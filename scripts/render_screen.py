#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Renders one capture of an 80 x 25 terminal pane (tmux capture-pane -e -p) to a PNG.

The capture is text with SGR escape sequences. Each cell becomes a box of the cell
grid in the 16 colours of the PC text palette, its glyph drawn in DejaVu Sans Mono
(block elements and shades are drawn as rectangles, so that they join like the PC's).
The default colours of the pane are light grey on black, as on the PC.

Usage: render_screen.py CAPTURE PNG [--cursor COLUMN,ROW] (cursor counted from 0)
"""

import argparse
import re
import sys

from PIL import Image, ImageDraw, ImageFont

COLUMNS, ROWS = 80, 25
CELL_W, CELL_H = 10, 20
FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FONT_SIZE = 16

# The PC text palette in the order of the terminal's colour numbers (ANSI order:
# black, red, green, yellow, blue, magenta, cyan, white, then the bright ones).
PALETTE = [
    (0x00, 0x00, 0x00), (0xAA, 0x00, 0x00), (0x00, 0xAA, 0x00), (0xAA, 0x55, 0x00),
    (0x00, 0x00, 0xAA), (0xAA, 0x00, 0xAA), (0x00, 0xAA, 0xAA), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0xFF, 0x55, 0x55), (0x55, 0xFF, 0x55), (0xFF, 0xFF, 0x55),
    (0x55, 0x55, 0xFF), (0xFF, 0x55, 0xFF), (0x55, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
DEFAULT_FG, DEFAULT_BG = 7, 0

SGR = re.compile(r"\x1b\[([0-9;:]*)m")
OTHER_ESCAPE = re.compile(r"\x1b(\[[0-9;:?]*[A-Za-z]|\][^\x07\x1b]*(\x07|\x1b\\)|[()][0-9A-Za-z])")


class Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = None  # None: the default colour
        self.bg = None
        self.bold = False
        self.reverse = False

    def apply(self, parameters):
        codes = [int(p) if p else 0 for p in re.split(r"[;:]", parameters)] if parameters else [0]
        i = 0
        while i < len(codes):
            code = codes[i]
            if code == 0:
                self.reset()
            elif code == 1:
                self.bold = True
            elif code == 22:
                self.bold = False
            elif code == 7:
                self.reverse = True
            elif code == 27:
                self.reverse = False
            elif 30 <= code <= 37:
                self.fg = code - 30
            elif code == 39:
                self.fg = None
            elif 40 <= code <= 47:
                self.bg = code - 40
            elif code == 49:
                self.bg = None
            elif 90 <= code <= 97:
                self.fg = code - 90 + 8
            elif 100 <= code <= 107:
                self.bg = code - 100 + 8
            elif code in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
                colour = codes[i + 2]
                if colour < 16:
                    if code == 38:
                        self.fg = colour
                    else:
                        self.bg = colour
                i += 2
            elif code in (38, 48) and i + 4 < len(codes) and codes[i + 1] == 2:
                i += 4  # direct colours are not used by the program
            # 2, 3, 4, 5 (blink), 8, 9 and their resets do not change a cell's colours.
            i += 1

    def colours(self):
        fg = DEFAULT_FG if self.fg is None else self.fg
        bg = DEFAULT_BG if self.bg is None else self.bg
        if self.bold and fg < 8:
            fg += 8  # a terminal of eight colours shows the bright ones as bold
        if self.reverse:
            fg, bg = bg, fg
        return fg, bg


def parse_capture(text):
    """The cells of the capture: ROWS rows of COLUMNS (glyph, fg, bg)."""
    pen = Pen()
    grid = []
    for line in text.split("\n")[:ROWS]:
        row = []
        position = 0
        while position < len(line):
            if line[position] == "\x1b":
                match = SGR.match(line, position)
                if match:
                    pen.apply(match.group(1))
                    position = match.end()
                    continue
                other = OTHER_ESCAPE.match(line, position)
                position = other.end() if other else position + 1
                continue
            fg, bg = pen.colours()
            if len(row) < COLUMNS:
                row.append((line[position], fg, bg))
            position += 1
        # Cells after the last one captured are blank in the colours in force.
        fg, bg = pen.colours()
        while len(row) < COLUMNS:
            row.append((" ", DEFAULT_FG, bg if pen.bg is not None else DEFAULT_BG))
        grid.append(row)
    while len(grid) < ROWS:
        grid.append([(" ", DEFAULT_FG, DEFAULT_BG)] * COLUMNS)
    return grid


def draw_block(draw, glyph, x, y, fg, bg):
    """Block elements and shades as rectangles; False when the glyph is not one."""
    code = ord(glyph)
    w, h = CELL_W, CELL_H
    boxes = {
        0x2588: [(0, 0, w, h)],           # full block
        0x2580: [(0, 0, w, h // 2)],      # upper half
        0x2584: [(0, h // 2, w, h)],      # lower half
        0x258C: [(0, 0, w // 2, h)],      # left half
        0x2590: [(w // 2, 0, w, h)],      # right half
    }
    if code in boxes:
        for left, top, right, bottom in boxes[code]:
            draw.rectangle([x + left, y + top, x + right - 1, y + bottom - 1], fill=PALETTE[fg])
        return True
    shades = {0x2591: 4, 0x2592: 2, 0x2593: 4}  # light, medium, dark: every n-th pixel
    if code in shades:
        for dy in range(h):
            for dx in range(w):
                lit = (dx + 2 * dy) % 4 == 0 if code == 0x2591 else (
                    (dx + dy) % 2 == 0 if code == 0x2592 else (dx + 2 * dy) % 4 != 0)
                if lit:
                    draw.point((x + dx, y + dy), fill=PALETTE[fg])
        return True
    return False


def render(grid, cursor=None):
    image = Image.new("P", (COLUMNS * CELL_W, ROWS * CELL_H), 0)
    flat = [component for colour in PALETTE for component in colour]
    image.putpalette(flat + [0] * (768 - len(flat)))
    draw = ImageDraw.Draw(image)
    draw.fontmode = "1"  # no anti-aliasing: the picture keeps the 16 colours
    font = ImageFont.truetype(FONT_PATH, FONT_SIZE)
    ascent, _ = font.getmetrics()
    baseline = (CELL_H - FONT_SIZE) // 2 + ascent - 1
    for r, row in enumerate(grid):
        for c, (glyph, fg, bg) in enumerate(row):
            x, y = c * CELL_W, r * CELL_H
            draw.rectangle([x, y, x + CELL_W - 1, y + CELL_H - 1], fill=bg)
            if glyph == " " or glyph == "\u00a0":
                continue
            if draw_block(draw, glyph, x, y, fg, bg):
                continue
            draw.text((x + CELL_W / 2, y + baseline), glyph, fill=fg, font=font, anchor="ms")
    if cursor is not None:
        column, row = cursor
        if 0 <= column < COLUMNS and 0 <= row < ROWS:
            _, fg, _ = grid[row][column]
            x, y = column * CELL_W, row * CELL_H
            draw.rectangle([x, y + CELL_H - 3, x + CELL_W - 1, y + CELL_H - 2], fill=fg)
    return image


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("capture")
    parser.add_argument("png")
    parser.add_argument("--cursor", help="COLUMN,ROW of the cursor, from 0")
    arguments = parser.parse_args()
    with open(arguments.capture, encoding="utf-8", errors="replace") as handle:
        grid = parse_capture(handle.read())
    cursor = tuple(int(v) for v in arguments.cursor.split(",")) if arguments.cursor else None
    render(grid, cursor).save(arguments.png, optimize=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
