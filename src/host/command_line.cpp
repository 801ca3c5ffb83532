// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "host/demo_drives.h"
#include "host/drive_map.h"

namespace velmorak::host {

namespace {

using Specs = std::array<std::optional<DriveSpec>, kDriveCount>;

// Only action and message are filled in. The drives list stays empty, unlike a parse error from
// ParseCommandLine, which keeps the drives read before the fault.
CommandLine Refusal(const std::string& message) {
    CommandLine command;
    command.action = CommandLine::Action::Error;
    command.message = message;
    return command;
}

// N of a trailing "@N" (digits only), or -1.
int PartitionSuffix(const std::string& path, std::string& file) {
    // The last '@' counts, so "a@b@2" gives file "a@b" and number 2.
    const size_t at = path.rfind('@');
    // A suffix needs a name before the '@' and one to three digits after it, so the sum below
    // stays at 999 or less and cannot overflow. "disk@1234" has no suffix and is a plain name.
    if (at == std::string::npos || at == 0 || at + 1 == path.size() || path.size() - at > 4) return -1;
    int number = 0;
    for (size_t i = at + 1; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return -1;
        number = number * 10 + (path[i] - '0');
    }
    // `file` is written only on success; after -1 it is as the caller left it. The number may
    // still be outside 1 to 4, as with "@0", and ResolveDriveArgument checks that range.
    file = path.substr(0, at);
    return number;
}

// "partitions 1 and 3", "partitions 1, 2 and 4".
std::string PartitionList(const std::vector<int>& numbers) {
    std::string list = numbers.size() == 1 ? "partition " : "partitions ";
    for (size_t i = 0; i < numbers.size(); ++i) {
        // The separator goes before each number but the first. For {1, 2, 4}, index 1 adds ", "
        // and index 2, the last, adds " and ".
        if (i > 0) list += i + 1 == numbers.size() ? " and " : ", ";
        list += std::to_string(numbers[i]);
    }
    return list;
}

// A drive other than A and B must be usable as given: readable, and a FAT12/FAT16 volume
// where it holds a FAT32 volume or a partition table. An empty string, or the error line.
std::string CheckVolumeContents(const std::string& argument, const VolumeContents& contents) {
    using Kind = VolumeContents::Kind;
    if (contents.kind == Kind::Fat32Volume)
        return argument + " holds a FAT32 volume; velmorak handles FAT12 and FAT16 volumes only";
    if (contents.kind != Kind::PartitionTable) return "";
    const auto& fat = contents.fat_partitions;
    // This return must come before the line below, since front() on an empty list is undefined.
    if (fat.empty()) return argument + " holds a partition table without a FAT12 or FAT16 volume in it";
    // For D=disk.img with FAT volumes in partitions 1 and 3, the line suggests D=disk.img@1 and
    // ends with "(partitions 1 and 3 hold FAT12/FAT16 volumes)". With a single candidate the
    // example alone says enough.
    std::string line = argument + " holds a partition table; name a partition, for example " + argument + "@" +
                       std::to_string(fat.front());
    if (fat.size() > 1) line += " (" + PartitionList(fat) + " hold FAT12/FAT16 volumes)";
    return line;
}

}  // namespace

bool NamesPartitionOfFile(const std::string& path) {
    std::string file;
    // The check on the text comes first, so a path without a suffix costs no look at the host.
    if (PartitionSuffix(path, file) < 0) return false;
    struct stat st {};
    return stat(file.c_str(), &st) == 0;
}

base::Result<DriveArgument, std::string> ParseDriveArgument(const std::string& argument) {
    // A '=' in second place keeps "-=x" out of this branch; it and a lone "-" are told as
    // malformed below.
    if (argument.size() >= 2 && argument[0] == '-' && argument[1] != '=')
        return base::Failure("unknown option " + argument + " (try --help)");
    // An empty argument gives letter 0, which fails the letter test below.
    const char letter = argument.empty() ? 0 : argument[0];
    const bool is_letter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
    // The minimum of three characters refuses "C=", so a parsed argument has at least one
    // character of path.
    if (argument.size() < 3 || !is_letter || argument[1] != '=')
        return base::Failure("malformed argument \"" + argument + "\": expected LETTER=PATH (try --help)");
    // Masking with 0xDF clears the bit that tells lower case from upper: 'c' (0x63) becomes 'C'
    // (0x43), which gives drive 2. The mask is right only for letters, hence the test above.
    return DriveArgument{argument, (letter & 0xDF) - 'A', argument.substr(2)};
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine command;
    // -h/--help and -V/--version answer whatever else the line holds, as other tools do;
    // the help first when both are there.
    for (const auto action : {CommandLine::Action::Help, CommandLine::Action::Version}) {
        const bool help = action == CommandLine::Action::Help;
        for (const auto& argument : arguments) {
            if (argument == (help ? "--help" : "--version") || argument == (help ? "-h" : "-V")) {
                command.action = action;
                return command;
            }
        }
    }
    // One flag per drive number, so "c=x C=y" is caught as the same letter twice.
    std::array<bool, kDriveCount> given{};
    for (const auto& argument : arguments) {
        auto drive = ParseDriveArgument(argument);
        // The message doubles as the error flag for the test below. The duplicate check reads the
        // parsed drive and so may run only when parsing succeeded.
        if (!drive) command.message = drive.error();
        else if (given[drive->drive])
            command.message = std::string("drive ") + static_cast<char>('A' + drive->drive) + ": is mapped twice";
        if (!command.message.empty()) {
            command.action = CommandLine::Action::Error;
            return command;
        }
        given[drive->drive] = true;
        command.drives.push_back(std::move(drive).value());
    }
    return command;
}

base::Result<DriveSpec, std::string> ResolveDriveArgument(const DriveArgument& drive) {
    const std::string& argument = drive.argument;
    const std::string& path = drive.path;
    // Drives 0 and 1, A and B, may have a PATH that is absent for now; for other drives that is an
    // error.
    const bool floppy = drive.drive < 2;
    struct stat st {};
    // Partition 0 goes with a path taken whole. It stays so when the path exists under its full
    // name, so an existing file "disk@2" wins over partition 2 of "disk".
    DriveSpec spec{path, 0};
    if (stat(path.c_str(), &st) != 0) {
        std::string file;
        const int number = PartitionSuffix(path, file);
        if (number < 0) {
            if (floppy) return spec;  // no disk in the drive for now
            // errno is still the one from stat, because PartitionSuffix looks only at the text.
            return base::Failure(argument + ": " + std::strerror(errno));
        }
        // This comes before the look at FILE, so A=x@7 is refused even though a floppy's file may
        // be absent.
        if (number < 1 || number > 4)
            return base::Failure(argument + ": @" + std::to_string(number) + " names no partition (1 to 4)");
        spec = DriveSpec{file, number};
        if (stat(file.c_str(), &st) != 0) {
            if (floppy) return spec;
            return base::Failure(argument + ": " + file + ": " + std::strerror(errno));
        }
        // A folder is refused here although it is fine without a suffix, since @N asks for a
        // partition inside a file or device.
        if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
            return base::Failure(argument + ": " + file + " is neither a file nor a block device");
    } else if (S_ISDIR(st.st_mode)) {
        // Listing a folder needs read permission and reaching the files in it needs search
        // permission. Write permission is not asked for.
        if (!floppy && access(path.c_str(), R_OK | X_OK) != 0)
            return base::Failure(argument + ": " + std::strerror(errno));
        return spec;
    } else if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        return base::Failure(argument + ": not a directory, a file or a block device");
    } else if (floppy) {
        return spec;  // whatever the disk holds is the state of the drive
    }
    // Two cases arrive here: a whole file or device for a drive from C on, and an existing FILE@N
    // for any drive, floppies included.
    const auto contents = InspectVolume(spec);
    // The missing partition is tested first because it has a message of its own; the line below
    // words the other failures from errno.
    if (!contents && contents.error().no_such_partition)
        return base::Failure(argument + ": @" + std::to_string(spec.partition) + " names no partition of " + spec.path);
    if (!contents) return base::Failure(argument + ": " + std::strerror(contents.error().host.errno_value));
    // A floppy's partition only has to be found and inspected; what it holds is not judged.
    if (floppy) return spec;
    if (const std::string refusal = CheckVolumeContents(argument, *contents); !refusal.empty())
        return base::Failure(refusal);
    return spec;
}

CommandLine ApplyCommandLine(const std::vector<std::string>& arguments) {
    // A parse error is not returned at once. The drives before the faulty word are resolved first,
    // so "C=/missing bogus" reports the missing path and not the word.
    const CommandLine command = ParseCommandLine(arguments);
    if (command.action == CommandLine::Action::Help || command.action == CommandLine::Action::Version) return command;
    Specs specs;
    for (const DriveArgument& drive : command.drives) {
        const auto spec = ResolveDriveArgument(drive);
        if (!spec) return Refusal(spec.error());
        specs[drive.drive] = spec.value();
    }
    // This must stay ahead of the demo branch: a faulty first word also leaves the drives list
    // empty and would otherwise make the demo drives.
    if (command.action == CommandLine::Action::Error) return command;
    if (command.drives.empty()) {
        auto demo = PrepareDemoDrives(DemoFolder());
        if (!demo)
            return Refusal("cannot make the demo drives: " + demo.error().path + ": " +
                           std::strerror(demo.error().host.errno_value));
        specs = *demo;
    }
    // Reached only when each drive has resolved or the demo drives are ready, so a refused command
    // line leaves the drive map as it was.
    SetDriveMap(specs);
    return command;
}

std::string UsageText() {
    // DemoFolder() is called as the text is built, so the help names the folder that
    // ApplyCommandLine hands to PrepareDemoDrives.
    return "Usage: velmorak [-h | --help] [-V | --version] [LETTER=PATH ...]\n"
           "       velmorak backup | compare | restore | verify ...  (batch commands, below)\n"
           "\n"
           "Physical backup of FAT12/FAT16 volumes: the system area into VELMORAK.SYS, the\n"
           "used clusters into VELMORAK.DAT, compared with or restored onto a drive.\n"
           "\n"
           "Options:\n"
           "  -h, --help       print this text and exit\n"
           "  -V, --version    print the version and exit\n"
           "\n"
           "Drive map: LETTER=PATH maps one drive letter (A to Z, either case) to\n"
           "  a directory          a folder drive: the image files are host files in it\n"
           "  a file or a device   a volume drive holding a FAT12 or FAT16 volume\n"
           "  FILE@N               partition N (1 to 4) of the MBR partition table in FILE\n"
           "A letter not mapped is a drive that does not exist. A: and B: are floppy\n"
           "drives: their PATH is opened afresh at every readiness check, and an absent PATH\n"
           "is a drive without a disk. A volume that cannot be written is a write-protected\n"
           "disk; a mounted block device is never written.\n"
           "\n"
           "Without any LETTER=PATH the demo drives are used, made on first use in\n"
           "  " +
           DemoFolder() +
           "\n"
           "($XDG_DATA_HOME/velmorak/demo, by default ~/.local/share/velmorak/demo):\n"
           "  C: a small FAT16 volume with sample files   D: a folder for the image files\n"
           "  E: a blank FAT16 volume to restore onto     A: a 1.44 MB floppy image\n"
           "\n"
           "Keys come from standard input when it is not a terminal (scripted mode), and\n"
           "screens go to standard output as text frames when it is not a terminal.\n"
           "On a terminal the screen needs 80 x 25 (a smaller one waits; q leaves), and\n"
           "NO_COLOR set and not empty leaves out its colours (normal, bold, reverse).\n"
           "\n"
           "Exit status: 0 when left with key 9; 2 for a bad command line or a drive that\n"
           "cannot be used (one line on standard error, before the title), or when the\n"
           "keys of a scripted run ran out.\n"
           "\n"
           "The manual page velmorak(1) tells more.\n";
}

std::string VersionText() { return std::string("velmorak ") + VELMORAK_VERSION + "\n"; }

}  // namespace velmorak::host
