// SPDX-License-Identifier: GPL-3.0-or-later
#include "console/terminal_restore.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace velmorak::console {

namespace {

constexpr std::array<int, 9> kGuardedSignals = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV,
                                                SIGBUS,  SIGFPE, SIGILL,  SIGABRT};

// Read by the signal handler: only plain data, set before the handlers are installed.
struct TerminalGuard {
    volatile sig_atomic_t active = 0;
    int fd = -1;
    // What puts the terminal's own modes back (keypad, alternate screen), written as it is.
    std::array<char, 256> leave{};
    size_t leave_length = 0;
    termios saved{};
    std::array<struct sigaction, kGuardedSignals.size()> previous{};
};

TerminalGuard gGuard;

void RestoreTerminalNow() {
    if (!gGuard.active) return;
    gGuard.active = 0;
    // Plain colours, the cursor shown, the terminal's modes and normal screen back, and a
    // fresh line.
    static const char kReset[] = "\033[0m\033[?25h";
    static const char kNewLine[] = "\r\n";
    ssize_t ignored = write(gGuard.fd, kReset, sizeof kReset - 1);
    if (gGuard.leave_length > 0) ignored = write(gGuard.fd, gGuard.leave.data(), gGuard.leave_length);
    ignored = write(gGuard.fd, kNewLine, sizeof kNewLine - 1);
    (void)ignored;
    tcsetattr(gGuard.fd, TCSANOW, &gGuard.saved);
}

void OnFatalSignal(int signal_number) {
    RestoreTerminalNow();
    // The previous handler (or the default action) takes the signal from here: raised now,
    // it is delivered as this handler returns.
    for (size_t i = 0; i < kGuardedSignals.size(); ++i) {
        if (kGuardedSignals[i] == signal_number) sigaction(signal_number, &gGuard.previous[i], nullptr);
    }
    raise(signal_number);
}

}  // namespace

void GuardTerminal(int fd) {
    if (tcgetattr(fd, &gGuard.saved) != 0) return;
    gGuard.fd = fd;
    gGuard.leave_length = 0;
    gGuard.active = 1;
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kGuardedSignals.size(); ++i) sigaction(kGuardedSignals[i], &action, &gGuard.previous[i]);
}

void SetTerminalLeaveSequence(std::string_view bytes) {
    // Blocked while the bytes change, so that the handler never writes half of them.
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    gGuard.leave_length = std::min(bytes.size(), gGuard.leave.size());
    std::copy_n(bytes.begin(), gGuard.leave_length, gGuard.leave.begin());
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void ReleaseTerminalGuard() {
    if (gGuard.fd < 0) return;
    gGuard.active = 0;
    // A signal whose handler has been set since (the stop signals) keeps that handler.
    for (size_t i = 0; i < kGuardedSignals.size(); ++i) {
        struct sigaction current {};
        sigaction(kGuardedSignals[i], nullptr, &current);
        if (current.sa_handler == OnFatalSignal) sigaction(kGuardedSignals[i], &gGuard.previous[i], nullptr);
    }
    gGuard.fd = -1;
}

}  // namespace velmorak::console
