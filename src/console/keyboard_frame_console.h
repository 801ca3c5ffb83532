// SPDX-License-Identifier: GPL-3.0-or-later
// Standard input a terminal while standard output is a pipe: keys from the terminal's
// keyboard (raw mode, no echo), every key wait writing a frame as in scripted mode.
#pragma once

#include <memory>

#include "console/console.h"

namespace velmorak::console {

// Returns nothing when the terminal of standard input cannot be put in raw mode.
std::unique_ptr<ConsoleDevice> OpenKeyboardFrameConsole(int frame_fd);

}  // namespace velmorak::console
