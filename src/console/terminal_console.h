// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal back end: the screen full size on the terminal (ncursesw), the keyboard
// in raw mode, transitions at their pace. The only part of the program that knows curses.
#pragma once

#include <memory>

#include "console/console.h"

namespace velmorak::console {

enum class TerminalKeys {
    Terminal,  // keys from the terminal
    Pipe,      // keys as bytes from standard input, as in scripted mode
};

// The screen on the terminal of standard output. Returns nothing (with the reason on
// standard error) when the terminal cannot be set up.
std::unique_ptr<ConsoleDevice> OpenTerminalConsole(TerminalKeys keys);

}  // namespace velmorak::console
