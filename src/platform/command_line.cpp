#include "platform/command_line.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/demo_drives.h"
#include "platform/drive_map.h"

namespace velmorak::platform {

namespace {

using Specs = std::array<std::optional<DriveSpec>, kDriveCount>;

CommandLine Failure(const std::string& message) {
    CommandLine command;
    command.action = CommandLine::Action::Error;
    command.message = message;
    return command;
}

// N of a trailing "@N" (digits only), or -1.
int PartitionSuffix(const std::string& path, std::string& file) {
    const size_t at = path.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == path.size() || path.size() - at > 4) return -1;
    int number = 0;
    for (size_t i = at + 1; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return -1;
        number = number * 10 + (path[i] - '0');
    }
    file = path.substr(0, at);
    return number;
}

// Checks one LETTER=PATH and gives its spec; an empty string, or the error line.
std::string ResolveMapping(const std::string& argument, int drive, const std::string& path, DriveSpec& spec) {
    const bool floppy = drive < 2;
    struct stat st {};
    spec = DriveSpec{path, 0};
    if (stat(path.c_str(), &st) != 0) {
        std::string file;
        const int number = PartitionSuffix(path, file);
        if (number < 0) {
            if (floppy) return "";  // no disk in the drive for now
            return argument + ": " + std::strerror(errno);
        }
        if (number < 1 || number > 4) return argument + ": @" + std::to_string(number) + " names no partition (1 to 4)";
        spec = DriveSpec{file, number};
        if (stat(file.c_str(), &st) != 0) {
            if (floppy) return "";
            return argument + ": " + file + ": " + std::strerror(errno);
        }
        if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
            return argument + ": " + file + " is neither a file nor a block device";
        std::shared_ptr<SectorDevice> device;
        const int error = OpenVolumeDevice(spec, device);
        if (error == kNoSuchPartition) return argument + ": @" + std::to_string(number) + " names no partition of " + file;
        if (error != 0) return argument + ": " + file + ": " + std::strerror(error);
        return "";
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode))
        return argument + ": not a directory, a file or a block device";
    return "";
}

}  // namespace

CommandLine ApplyCommandLine(const std::vector<std::string>& arguments) {
    CommandLine command;
    bool version = false, mapped = false;
    // --help and --version answer whatever else the line holds, as other tools do.
    for (const auto& argument : arguments) {
        if (argument == "--help") {
            command.action = CommandLine::Action::Help;
            return command;
        }
    }
    Specs specs;
    for (const auto& argument : arguments) {
        if (argument == "--version") {
            version = true;
            continue;
        }
        if (argument.size() >= 2 && argument[0] == '-' && argument[1] != '=')
            return Failure("unknown option " + argument + " (try --help)");
        const char letter = argument.empty() ? 0 : argument[0];
        const bool is_letter = (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
        if (argument.size() < 3 || !is_letter || argument[1] != '=')
            return Failure("malformed argument \"" + argument + "\": expected LETTER=PATH (try --help)");
        const int drive = (letter & 0xDF) - 'A';
        if (specs[drive]) return Failure(std::string("drive ") + static_cast<char>(letter & 0xDF) + ": is mapped twice");
        DriveSpec spec;
        const std::string error = ResolveMapping(argument, drive, argument.substr(2), spec);
        if (!error.empty()) return Failure(error);
        specs[drive] = spec;
        mapped = true;
    }
    if (version) {
        command.action = CommandLine::Action::Version;
        return command;
    }
    if (!mapped) {
        std::string failed;
        if (const int error = PrepareDemoDrives(DemoFolder(), specs, failed); error != 0)
            return Failure("cannot make the demo drives: " + failed + ": " + std::strerror(error));
    }
    SetDriveMap(specs);
    return command;
}

std::string UsageText() {
    return "Usage: velmorak [--help] [--version] [LETTER=PATH ...]\n"
           "\n"
           "Physical backup of FAT12/FAT16 volumes: the system area into VELMORAK.SYS, the\n"
           "used clusters into VELMORAK.DAT, compared with or restored onto a drive.\n"
           "\n"
           "Options:\n"
           "  --help       print this text and exit\n"
           "  --version    print the version and exit\n"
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
           "  " + DemoFolder() + "\n"
           "($XDG_DATA_HOME/velmorak/demo, by default ~/.local/share/velmorak/demo):\n"
           "  C: a small FAT16 volume with sample files   D: a folder for the image files\n"
           "  E: a blank FAT16 volume to restore onto     A: a 1.44 MB floppy image\n"
           "\n"
           "Keys come from standard input when it is not a terminal (scripted mode), and\n"
           "screens go to standard output as text frames when it is not a terminal.\n"
           "\n"
           "Exit status: 0 when left with key 9; 2 for a bad command line, or when the keys\n"
           "of a scripted run ran out.\n"
           "\n"
           "The manual page velmorak(1) tells more.\n";
}

std::string VersionText() { return std::string("velmorak ") + VELMORAK_VERSION + "\n"; }

}  // namespace velmorak::platform
