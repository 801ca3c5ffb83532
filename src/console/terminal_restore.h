// SPDX-License-Identifier: GPL-3.0-or-later
// Puts the terminal back as it was when the program dies of a signal (SIGTERM, SIGHUP,
// SIGQUIT, SIGINT and the crash signals): the saved terminal modes, the normal screen, the
// cursor and plain colours. The orderly ways out restore the terminal themselves.
#pragma once

#include <string_view>

namespace velmorak::console {

// Saves the modes of terminal `fd` and catches the signals.
void GuardTerminal(int fd);
// The bytes that hand the terminal's own modes back on the way out (keypad transmit off,
// the normal screen), from its description once it is known; none until then.
void SetTerminalLeaveSequence(std::string_view bytes);
// The terminal has been restored: the signals get their previous handlers back.
void ReleaseTerminalGuard();

}  // namespace velmorak::console
