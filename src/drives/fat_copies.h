// SPDX-License-Identifier: GPL-3.0-or-later
// The FAT from its copies: a sector that could not be read in one copy is taken from
// another copy that read it, so that the cluster bitmap and the system image both have a
// whole FAT wherever any copy could be read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "drives/sector_spans.h"

namespace velmorak::drives {

// One copy as it was read: its unreadable sectors hold zeros and are named in Unreadable,
// counted from the copy's first sector.
struct FatCopyRead {
    std::span<const uint8_t> Bytes;
    SectorSpans Unreadable;
};

// One copy made whole where the others allow.
struct MendedFatCopy {
    std::vector<uint8_t> Bytes;  // as long as the copy read
    SectorSpans TakenFromOther;  // sectors that another copy gave, from the copy's first sector
    SectorSpans Unreadable;      // sectors that no copy could give; still zeros
    bool operator==(const MendedFatCopy&) const = default;
};

// Each copy of `copies` (in the volume's order), every unreadable sector of it taken from
// the first other copy that read that sector whole. A sector that reaches past the end of
// a copy is taken only from a copy that holds all of it. The first result is the FAT for
// the cluster bitmap; its Unreadable sectors are those whose entries nothing could read
// (they hold zeros, which read as free clusters). With a sector size of 0 nothing is
// taken.
[[nodiscard]] std::vector<MendedFatCopy> MendFatCopies(std::span<const FatCopyRead> copies, uint32_t bytesPerSector);

}  // namespace velmorak::drives
