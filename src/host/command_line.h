// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: velmorak [--help] [--version] [LETTER=PATH ...], and the drive map it
// sets up (the demo drives when no letter is mapped).
#pragma once

#include <string>
#include <vector>

#include "host/drive_map.h"

namespace velmorak::platform {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::string message;  // the error line for Action::Error
};

// Parses the arguments (without the program name) and maps the drives for Action::Run.
CommandLine ApplyCommandLine(const std::vector<std::string>& arguments);

// Checks the PATH that `argument` maps to drive number `drive` (A = 0) as LETTER=PATH is
// checked and gives its spec; an empty string, or the error line (naming `argument`).
std::string ResolveMapping(const std::string& argument, int drive, const std::string& path, DriveSpec& spec);

// The text that --help prints, and the version line of --version.
std::string UsageText();
std::string VersionText();

}  // namespace velmorak::platform
