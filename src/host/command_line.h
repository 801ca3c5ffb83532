// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: velmorak [--help] [--version] [LETTER=PATH ...], and the drive map it
// sets up (the demo drives when no letter is mapped). Parsing looks at the words alone;
// applying checks each path on the host, makes the demo drives and sets the drive map.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "host/drive_map.h"

namespace velmorak::host {

// One LETTER=PATH as given. Whether PATH is FILE@N is told only on the host: a file whose
// name ends in "@N" is that file.
struct DriveArgument {
    std::string argument;  // the whole LETTER=PATH, as the error lines quote it
    int drive = 0;         // A = 0
    std::string path;
};

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    std::string message;  // the error line for Action::Error
    // The drive arguments in the order given, one a letter; for Action::Error those before
    // the argument at fault. None: the demo drives.
    std::vector<DriveArgument> drives;
};

// The words of one LETTER=PATH (or an option that is not one: the error line).
[[nodiscard]] base::Result<DriveArgument, std::string> ParseDriveArgument(const std::string& argument);

// True when `path` is FILE@N (N a partition number) of a FILE that exists: a volume, not a
// folder that a backup could make.
bool NamesPartitionOfFile(const std::string& path);

// Parses the arguments (without the program name); touches nothing outside.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Checks a drive argument on the host: its spec, or the error line. A drive other than A
// and B must be readable and, where it is not a folder, hold a FAT12/FAT16 volume.
[[nodiscard]] base::Result<DriveSpec, std::string> ResolveDriveArgument(const DriveArgument& drive);

// Parses the arguments, checks the drives in the order given (a path's error line comes
// before that of a later argument's words) and maps them for Action::Run.
CommandLine ApplyCommandLine(const std::vector<std::string>& arguments);

// The text that --help prints, and the version line of --version.
std::string UsageText();
std::string VersionText();

}  // namespace velmorak::host
