// velmorak: physical backup of FAT12/FAT16 volumes on an 80 x 25 text screen.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/command_line.h"

int main(int argc, char** argv) {
    using velmorak::platform::CommandLine;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const CommandLine command = velmorak::platform::ApplyCommandLine(arguments);
    switch (command.action) {
        case CommandLine::Action::Help:
            std::fputs(velmorak::platform::UsageText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Version:
            std::fputs(velmorak::platform::VersionText().c_str(), stdout);
            return 0;
        case CommandLine::Action::Error:
            std::fprintf(stderr, "velmorak: %s\n", command.message.c_str());
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    return 0;
}
