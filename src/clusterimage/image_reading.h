// SPDX-License-Identifier: GPL-3.0-or-later
// The steps the cluster compare and the cluster restore share: the two drives, the TARGET
// drive's volume, VELMORAK.DAT opened with its header block read and its cluster size
// checked, and then the image read block by block, each block between a check of the
// BACKUP drive and one of the TARGET drive. Everything is said through the dialogue.
#pragma once

#include <cstdint>
#include <string>

#include "clusterimage/cluster_bitmap.h"
#include "drives/dialogue.h"
#include "drives/drive_claims.h"
#include "drives/image_file.h"
#include "drives/operation_start.h"

namespace velmorak::clusterimage {

struct ImageReading {
    drives::StartedOperation start;  // the TARGET drive's volume, the BACKUP drive the other
    int32_t bytesPerCluster = 0;     // the TARGET drive's
    int32_t bytesPerSector = 0;      // the TARGET drive's
    int64_t length = 0;              // of the image file
    int32_t total = 0;               // the sectors to transfer
    int64_t read = 0;                // bytes of the image read so far
    int64_t slots = 0;               // whole cluster slots the file holds
    int32_t usedClusters = 0;        // set bits of its bitmap from cluster 2 to the last used
    ClusterWalk walk;                // the image's bitmap over the TARGET drive's clusters
    std::string failure;             // the line that ended the reading early, when one did

    const drives::DriveId& Backup() const { return start.other; }
    const drives::DriveId& Target() const { return start.volume.drive; }
    const drives::VolumeSession& TargetVolume() const { return start.volume; }
};

// How the compare and the restore start: the BACKUP drive claimed for reading, the TARGET
// drive for `targetUse`, the TARGET's volume read.
drives::StartPlan ImageReadingPlan(drives::DriveUse targetUse);

// Once started: VELMORAK.DAT opened, its header block read and its cluster size checked
// against the TARGET's. The outcome to end with when the operation ends there (told
// already); otherwise `image` holds the open image file, positioned at slot 1.
[[nodiscard]] drives::StepEnd OpenImageForTarget(drives::Dialogue& dialogue, ImageReading& reading,
                                                 drives::ImageFile& image);

// The bytes per cluster of the volume that VELMORAK.DAT on `backup` was taken from, where
// the VELMORAK.SYS beside it tells them: its boot sector names a sector size and the
// image's `sectorsPerCluster`. 0 where it does not (no such image, another cluster size).
int64_t BackedUpClusterBytes(drives::DriveLetter backup, int32_t sectorsPerCluster);

// The used clusters of the bitmap that the image holds no slot for (a part of a slot is
// none).
int32_t MissingSlots(const ImageReading& reading);

// Before a restore's first write: the refusal (told, with its key) when the image is
// incomplete (MissingSlots), or when it lies on the TARGET volume itself in clusters that
// the restore writes.
[[nodiscard]] drives::StepEnd ImageCanBeRestored(drives::Dialogue& dialogue, const ImageReading& reading);

// One block of `blockBytes` into `area`; `got` receives the bytes read. False when a drive
// is not ready or the image could not be read (told; `failure` holds the line): the loop
// ends with what was read of this block. A null `area` reads nothing: the image's position
// moves past the block, and `got` is what a read would give the whole image being
// readable, for a caller whose kernel copies the block from the file itself.
[[nodiscard]] bool ReadImageBlockForTarget(drives::Dialogue& dialogue, ImageReading& reading, drives::ImageFile& image,
                                           uint8_t* area, uint32_t blockBytes, uint32_t& got);

// After a block's clusters are done: false when it was the last block, with `readToEnd`
// telling whether the image was read to its end (a short block can also be a failed read).
[[nodiscard]] bool AnotherBlockFollows(const ImageReading& reading, uint32_t got, uint32_t blockBytes, bool& readToEnd);

}  // namespace velmorak::clusterimage
