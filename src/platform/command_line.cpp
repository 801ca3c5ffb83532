#include "platform/command_line.h"

namespace velmorak::platform {

CommandLine ApplyCommandLine(const std::vector<std::string>& arguments) {
    CommandLine command;
    for (const auto& argument : arguments) {
        if (argument == "--help") command.action = CommandLine::Action::Help;
        else if (argument == "--version") command.action = CommandLine::Action::Version;
    }
    return command;
}

std::string UsageText() { return "Usage: velmorak [--help] [--version] [LETTER=PATH ...]\n"; }
std::string VersionText() { return std::string("velmorak ") + VELMORAK_VERSION + "\n"; }

}  // namespace velmorak::platform
