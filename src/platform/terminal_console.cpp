#include "platform/terminal_console.h"

#include <unistd.h>

#include "platform/scripted_console.h"

namespace velmorak::platform {

std::unique_ptr<ConsoleDevice> OpenTerminalConsole(TerminalKeys) {
    return std::make_unique<ScriptedConsole>(STDIN_FILENO, -1);
}

std::unique_ptr<ConsoleDevice> OpenTerminalKeyboardConsole(int frame_fd) {
    return std::make_unique<ScriptedConsole>(STDIN_FILENO, frame_fd);
}

}  // namespace velmorak::platform
