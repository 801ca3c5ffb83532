// SPDX-License-Identifier: GPL-3.0-or-later
// The title screen, shown once at start-up; it then enters the main menu.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace velmorak::frontend {

// The drive map of this run as the two contact lines of the title show it: "C: PATH" for
// every mapped letter in order, each line at most `width` characters. Full paths when they
// fit; else the names inside their common folder, with the folder on the second line;
// else the last part of each path, cut short with "..." when even those do not fit.
std::array<std::string, 2> DriveMapLines(size_t width);

// Draws the title, waits for one key, sets up the clock event and the interrupt keys and
// runs MainMenu. Returns when the user has left the menu with key 9.
void TitleScreen();

}  // namespace velmorak::frontend
