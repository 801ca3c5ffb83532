// SPDX-License-Identifier: GPL-3.0-or-later
// Reading around the damage on the drive of a volume session: ReadAroundDamage over the
// session's ReadSectors, its requests as long as the session's, and the status of the last
// read that failed, for the line that tells of it.
#pragma once

#include <cstdint>
#include <span>

#include "drives/fat_copies.h"
#include "drives/read_around.h"
#include "drives/volume_session.h"

namespace velmorak::drives {

struct SessionReadAround {
    ReadAroundResult read;
    int16_t lastFailure = 0;  // the ReadSectors result of the last request that failed; 0: none
};

// Reads `count` sectors from `first` of the session's drive into `into` (at least `count`
// sectors long), clusters of `sectorsPerCluster` sectors from `first` on, as
// ReadAroundDamage does. A run the buffer cannot hold reads nothing and counts every
// sector as unreadable.
[[nodiscard]] SessionReadAround ReadAroundOnDrive(const VolumeSession& volume, uint32_t first, uint32_t count,
                                                  uint32_t sectorsPerCluster, std::span<uint8_t> into,
                                                  const RetryPolicy& policy, const ReadAroundProgress& progress = {});

// The FAT copies of a volume as a buffer holds them: `Copies` copies of `Length` sectors
// each, one after another; copy k begins at sector FirstSector + k x Stride of the volume.
struct FatCopiesPlace {
    uint32_t FirstSector = 0;
    uint32_t Stride = 0;
    uint32_t Length = 0;
    uint32_t Copies = 0;
    uint32_t BytesPerSector = 512;
};

struct MendedFat {
    SectorSpans TakenFromOther;  // sectors of the volume another copy gave
    SectorSpans Unreadable;      // `unreadable` less those: what no copy could give
};

// Mends the copies in `bytes` (placed as `place` says) from each other: every sector of
// the volume in `unreadable` (merged) that lies in a copy is taken from the first other
// copy that read it (MendFatCopies). Sectors of `unreadable` outside the copies stay
// unreadable. `bytes` shorter than the copies mends nothing.
[[nodiscard]] MendedFat MendFatCopiesInPlace(std::span<uint8_t> bytes, const FatCopiesPlace& place,
                                             const SectorSpans& unreadable);

}  // namespace velmorak::drives
