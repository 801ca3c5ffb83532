// SPDX-License-Identifier: GPL-3.0-or-later
// The main menu: every pass clears the screen with a transition, shows the date, the
// clock and the menu, takes one key and runs its entry.
#pragma once

#include <string>

#include "console/console.h"

namespace velmorak::frontend {

// Loops for the rest of the run. Key 9 clears the screen and hands the terminal back
// ("CLS"); then MainMenu returns and the program ends with status 0.
void MainMenu();

// The menu key as a short string: one character, or a zero byte and the scan code of an
// extended key; a-z folded to upper case.
std::string MenuKey(const console::KeyPress& key);

}  // namespace velmorak::frontend
