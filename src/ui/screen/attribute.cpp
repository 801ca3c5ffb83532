// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/screen/attribute.h"

namespace velmorak::ui {

uint8_t MakeAttribute(int foreground, int background) {
    // The blink bit of a foreground of 16-31 and the top bit of a background above 7 are
    // the same bit 7; OR keeps the result inside one byte for any pair of colours.
    const int value = ((background & 15) << 4) | (foreground & 15) | ((foreground & 16) << 3);
    return static_cast<uint8_t>(value);
}

}  // namespace velmorak::ui
