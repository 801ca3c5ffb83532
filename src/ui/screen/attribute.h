// SPDX-License-Identifier: GPL-3.0-or-later
// The text attribute byte of a foreground and background colour.
#pragma once

#include <cstdint>

namespace velmorak::ui {

// Foreground 0-15 is the colour; 16-31 is colour (foreground - 16), blinking. Gives 0x17
// for 7 on 1, 0x70 for 0 on 7 and 0x84 for 20 on 0.
uint8_t MakeAttribute(int foreground, int background);

}  // namespace velmorak::ui
