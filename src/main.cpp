// SPDX-License-Identifier: GPL-3.0-or-later
// velmorak: physical backup of FAT12/FAT16 volumes on an 80 x 25 text screen.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_command.h"
#include "batch/batch_options.h"
#include "ui/operation_log.h"
#include "frontend/title_screen.h"
#include "host/command_line.h"
#include "host/standard_descriptors.h"
#include "console/console.h"
#include "console/keyboard_frame_console.h"
#include "console/scripted_console.h"
#include "console/stop_signals.h"
#include "console/terminal_console.h"

namespace {

// Both ends a terminal: full screen. Otherwise the pipe end is scripted: keys from a
// standard input that is not a terminal, frames to a standard output that is not one.
std::unique_ptr<velmorak::console::ConsoleDevice> OpenConsole() {
    using namespace velmorak;
    const bool keys_from_terminal = isatty(STDIN_FILENO);
    const bool screen_on_terminal = isatty(STDOUT_FILENO);
    if (screen_on_terminal) {
        return velmorak::console::OpenTerminalConsole(keys_from_terminal ? velmorak::console::TerminalKeys::Terminal
                                                                         : velmorak::console::TerminalKeys::Pipe);
    }
    // Frames go to the pipe; a reader that goes away must not kill the program.
    signal(SIGPIPE, SIG_IGN);
    if (keys_from_terminal) return velmorak::console::OpenKeyboardFrameConsole(STDOUT_FILENO);
    return std::make_unique<velmorak::console::ScriptedConsole>(STDIN_FILENO, STDOUT_FILENO);
}

// Writes `text` to standard output: 0, or 2 (and why on standard error) when it could not
// be written.
int PrintOrFail(const std::string& text) {
    errno = 0;
    if (velmorak::console::WriteAll(STDOUT_FILENO, text)) return 0;
    std::fprintf(stderr, "velmorak: standard output: cannot write: %s\n", std::strerror(errno != 0 ? errno : EIO));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any drive is opened: a closed standard output must not become a volume.
    if (!velmorak::host::OpenClosedStandardDescriptors()) return 2;
    using velmorak::host::CommandLine;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // velmorak backup | compare | restore | verify | info ...: the operations without the
    // screen; their own -h and -V included.
    if (!arguments.empty() && velmorak::batch::IsBatchVerbWord(arguments.front()))
        return velmorak::batch::RunBatchCommand(arguments);
    const CommandLine command = velmorak::host::ApplyCommandLine(arguments);
    switch (command.action) {
        case CommandLine::Action::Help:
            return PrintOrFail(velmorak::host::UsageText() + "\n" + velmorak::batch::BatchHelpText());
        case CommandLine::Action::Version: return PrintOrFail(velmorak::host::VersionText());
        case CommandLine::Action::Error: std::fprintf(stderr, "velmorak: %s\n", command.message.c_str()); return 2;
        case CommandLine::Action::Run: break;
    }
    auto console = OpenConsole();
    if (!console) return 2;  // the terminal could not be set up
    velmorak::console::InstallConsole(std::move(console));
    // A stop signal ends the run at its next key wait or step boundary, with files closed.
    velmorak::console::CatchStopSignals();
    int status = 0;
    try {
        velmorak::frontend::TitleScreen();
    } catch (const velmorak::console::LeftByUser&) {
        status = 0;
    } catch (const velmorak::console::InputExhausted&) {
        status = 2;
    }
    // Puts the silent console back: the device hands the terminal back as it goes.
    velmorak::console::InstallConsole(nullptr);
    // What the run did stays in the terminal: one line per operation.
    std::fputs(velmorak::ui::OperationSummary().c_str(), stderr);
    velmorak::console::RaisePendingStopSignal();
    return status;
}
