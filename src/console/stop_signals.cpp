// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/stop_signals.h"

#include <signal.h>

#include "console/console.h"

namespace velmorak::console {

namespace {

volatile sig_atomic_t gStopSignal = 0;

void OnStopSignal(int signal_number) { gStopSignal = signal_number; }

}  // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read of the keys returns and sees the signal.
    action.sa_flags = 0;
    for (const int number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaction(number, &action, nullptr);
}

void RecordStopSignal(int signal_number) { gStopSignal = signal_number; }

int PendingStopSignal() { return gStopSignal; }

void StopIfSignalled() {
    if (gStopSignal != 0) throw InputExhausted();
}

void RaisePendingStopSignal() {
    const int number = gStopSignal;
    if (number == 0) return;
    signal(number, SIG_DFL);
    raise(number);
}

}  // namespace velmorak::console
