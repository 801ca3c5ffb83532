// SPDX-License-Identifier: GPL-3.0-or-later
// The two full-screen transitions between menu passes. Each leaves every cell a blank
// (character 32) in the given attribute.
#pragma once

#include <cstdint>

namespace velmorak::ui {

// Every character steps one code a pass toward the blank; a blank takes the attribute.
// Ends after the first pass that met only blanks.
void DissolveScreen(uint8_t attribute);

// Every 8-column band closes from both its edges toward its middle, one column a phase,
// at about one cell every 0.19 ms on a terminal.
void WipeScreen(uint8_t attribute);

}  // namespace velmorak::ui
