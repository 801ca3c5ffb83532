// SPDX-License-Identifier: GPL-3.0-or-later
// The mkfs.fat run that makes a blank volume onto which a backup of a volume restores with
// every cluster on the sector it had: the same size, sector and cluster size, reserved
// sectors, FAT count and size, root entries and so the same first data sector.
//
// mkfs.fat (dosfstools 4.2) has no option for the FAT size; it derives it from the others.
// With -S B, -s S, -R R, -f N, -r E and -F 12 or 16 on a volume of T sectors it takes the
// data area D = T - R - ceil(32 E / B) and
//   FAT12: C = 2 (D B + 3 N) div (2 S B + 3 N),  FAT = ceil(((C + 2) x 3 + 1) div 2 / B)
//   FAT16: C = (D B + 4 N) div (S B + 2 N),      FAT = ceil(2 (C + 2) / B)
// With -a it keeps R, E and T as given. Without -a it first cuts T down to whole tracks
// (the sectors per track of -g), and on a volume of more than 8192 sectors it then aligns
// its structures to the cluster: R and the root's sectors rounded up to a multiple of S
// (E filling them) and the FAT's size too. A FAT larger than either way gives cannot be
// made, nor sectors smaller than 512 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace velmorak::fat {

struct FormatCommand {
    // mkfs.fat's options in order, each one word as it goes to the program (unquoted).
    std::vector<std::string> options;
    uint64_t volume_bytes = 0;
    // The size is a whole number of KiB: `mkfs.fat -C TARGET KIB` makes the file. Otherwise
    // the target must already hold exactly volume_bytes (`truncate -s`).
    bool whole_kib = false;
};

// Why no mkfs.fat line keeps every cluster in place, or why the sector is no FAT volume.
struct FormatCommandError {
    std::string reason;
};

// From the boot sector of a volume (at least 512 bytes) to the mkfs.fat options.
[[nodiscard]] base::Result<FormatCommand, FormatCommandError> MakeFormatCommand(const uint8_t* boot_sector,
                                                                                size_t length);

// The words of the run, the program first: with -C TARGET KIB where the size allows, with
// TARGET alone otherwise.
std::vector<std::string> FormatArguments(const FormatCommand& command, std::string_view target);

// The line for a POSIX shell, each word quoted where it needs it, preceded by
// `truncate -s BYTES TARGET &&` where mkfs.fat cannot size the file itself.
std::string FormatShellLine(const FormatCommand& command, std::string_view target);

// One word for a POSIX shell: as it is when it holds only letters, digits and -_./=:,+@%,
// otherwise in single quotes.
std::string ShellQuote(std::string_view word);

}  // namespace velmorak::fat
