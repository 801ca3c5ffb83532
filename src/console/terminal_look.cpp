// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/terminal_look.h"

namespace velmorak::console {

short PairOf(int foreground, int background) {
    // Foregrounds 0-15 give 0 to 127: yellow 14 on blue 1 is 14 * 8 + 1 = 113. Exchanging 56 and 0
    // keeps every combination's number distinct.
    const int number = foreground * 8 + background;
    constexpr int kGreyOnBlack = 7 * 8;
    if (number == kGreyOnBlack) return 0;
    if (number == 0) return kGreyOnBlack;
    return static_cast<short>(number);
}

CellLook LookOfAttribute(uint8_t attribute, ColourMode mode) {
    const int foreground = attribute & 15;
    const int background = (attribute >> 4) & 7;
    CellLook look;
    look.blink = (attribute & 0x80) != 0 && mode != ColourMode::Plain;
    switch (mode) {
        case ColourMode::Sixteen: look.pair = PairOf(foreground, background); break;
        case ColourMode::Eight:
            // The low three bits pick the colour and bold carries the fourth: 0x1E gives pair 6 *
            // 8 + 1 = 49, bold.
            look.pair = PairOf(foreground & 7, background);
            look.bold = (foreground & 8) != 0;
            break;
        case ColourMode::None:
        case ColourMode::Plain:
            // The pair stays 0, so different background colours look alike here.
            look.reverse = background != 0;
            look.bold = (foreground & 8) != 0;
            break;
    }
    return look;
}

// The null test must come first; even "0" refuses colours.
bool ColoursRefused(const char* no_color) { return no_color != nullptr && no_color[0] != '\0'; }

}  // namespace velmorak::console
