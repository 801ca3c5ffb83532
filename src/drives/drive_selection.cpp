// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/drive_selection.h"

#include <limits>

#include "drives/drive_queries.h"

namespace velmorak::drives {

// Builds the dialogue's text lines as plain strings and turns a drive's allocation figures into a
// sector count; nothing here prints or keeps state.
std::string InsertPromptLine(DriveLetter letter, std::string_view role) {
    std::string lower(role);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return "Insert " + lower + " floppy in " + std::string(1, letter) + ":";
}

std::string NotReadyLine(DriveLetter letter, int16_t readiness) {
    constexpr std::string_view kNotReadySuffix[] = {
        "",
        ": Not Ready (unformatted or bad disk)",
        ": Not Ready (open door or no disk)",
        ": Not Ready (no such drive)",
    };
    // A class outside 0..3 is worded as class 1, so the index cannot leave the table.
    const auto index = static_cast<size_t>(readiness >= 0 && readiness <= 3 ? readiness : 1);
    return std::string(1, letter) + std::string(kNotReadySuffix[index]);
}

std::optional<int32_t> FreeSectors(DriveLetter letter) {
    const DiskInfo info = GetDiskInfo(letter);
    // Without this test a failed query's figures would multiply to -65535 sectors.
    if (info.SectorsPerCluster == -1) return std::nullopt;
    // Widened before multiplying: 64 sectors x 67108864 clusters is 2^32, too much for 32 bits.
    const int64_t sectors = int64_t{info.SectorsPerCluster} * info.FreeClusters;
    return sectors > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                         : static_cast<int32_t>(sectors);
}

}  // namespace velmorak::drives
