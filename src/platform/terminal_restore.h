// Puts the terminal back as it was when the program dies of a signal (SIGTERM, SIGHUP,
// SIGQUIT, SIGINT and the crash signals): the saved terminal modes, the normal screen, the
// cursor and plain colours. The orderly ways out restore the terminal themselves.
#pragma once

namespace velmorak::platform {

// Saves the modes of terminal `fd` and catches the signals. `alternate_screen` says that
// the display is on the terminal's alternate screen, to be left on the way out.
void GuardTerminal(int fd, bool alternate_screen);
// The terminal has been restored: the signals get their previous handlers back.
void ReleaseTerminalGuard();

}  // namespace velmorak::platform
