// SPDX-License-Identifier: GPL-3.0-or-later
// A target whose data area starts at another sector than the backed-up volume's: every
// file keeps its cluster numbers, and every cluster lands on another sector. Plain data
// volumes read as before; a boot loader that recorded the sectors of its files does not
// find them. The restores say so before their first write, the system-area compare with
// its findings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "drives/drive_letter.h"

namespace velmorak::drives {

// " Data area moves by N sectors: boot loaders that record sector numbers fail." for a
// backed-up volume whose data area began at `backed_up` and a target whose begins at
// `target` (N the distance, either way); empty when the two are the same sector.
std::string DataAreaMoveLine(int64_t backed_up, int64_t target);

// The first data sector of the volume whose system area VELMORAK.SYS on drive `backup`
// holds, from the image's boot sector; none when the image is absent, unreadable or its
// boot sector describes no FAT volume.
std::optional<int64_t> BackedUpFirstDataSector(DriveLetter backup);

}  // namespace velmorak::drives
