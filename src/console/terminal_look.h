// SPDX-License-Identifier: GPL-3.0-or-later
// How a PC text attribute (foreground 0-15, background 0-7, blink) looks on a terminal:
// the colour pair and the video attributes that stand for it, in each way a terminal may
// show colours. Knows nothing of curses.
#pragma once

#include <cstdint>

namespace velmorak::console {

enum class ColourMode {
    Sixteen,  // 16 foreground and 8 background colours
    Eight,    // bright foregrounds as bold
    None,     // no colours: reverse video for a coloured background, bold for bright
    Plain,    // colours refused (NO_COLOR): as None, and nothing blinks
};

struct CellLook {
    short pair = 0;  // the colour pair; 0 is the terminal's default pair
    bool bold = false;
    bool reverse = false;
    bool blink = false;
    bool operator==(const CellLook&) const = default;
};

// Colour pair of a foreground 0-15 (0-7 in eight-colour mode) on a background 0-7. Light
// grey on black is pair 0, the terminal's default pair; black on black takes its number.
short PairOf(int foreground, int background);

CellLook LookOfAttribute(uint8_t attribute, ColourMode mode);

// NO_COLOR's value (null when it is not set): set and not empty refuses colours.
bool ColoursRefused(const char* no_color);

}  // namespace velmorak::console
