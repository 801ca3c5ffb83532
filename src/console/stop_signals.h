// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM, SIGHUP, SIGINT and SIGQUIT end the program the orderly way: the handler only
// records the signal; the next key wait or step boundary ends the run as if the keys had
// run out, so that the operation's buffers are released, its image file is closed (its FAT
// and directory entry written) and the terminal handed back as key 9 hands it back, before
// the program ends with that signal.
#pragma once

namespace velmorak::console {

// Installs the handlers (once, at start-up, after the console is set up).
void CatchStopSignals();
// Takes `signal_number` as received: the keys that stand for a stop signal where the
// terminal does not send it (Ctrl+C at the size screen).
void RecordStopSignal(int signal_number);
// The signal received, 0 when none.
int PendingStopSignal();
// Throws InputExhausted when a stop signal has been received.
void StopIfSignalled();
// Ends the program with the signal received, if there is one (after everything is closed).
void RaisePendingStopSignal();

}  // namespace velmorak::console
