// SPDX-License-Identifier: GPL-3.0-or-later
// Lines that the three cluster operations share: the cluster-size refusal, the notes about
// image slots the bitmap has no cluster for, and the other refusals of VELMORAK.DAT.
#pragma once

#include <cstdint>

namespace velmorak {

// The image's and the drive's sectors per cluster differ: a beep, both cluster sizes
// (with the drive's sector size), " Restore is not possible ... type any key to exit"
// and one key.
void ShowClusterSizeMismatch(int32_t bytesPerSector, int32_t imageSectorsPerCluster, int32_t targetSectorsPerCluster);

// The image holds `slots` cluster slots beyond the last set bit of its bitmap: one line.
void ShowLeftOverSlots(int32_t slots);

// The image holds `slots` whole cluster slots where its bitmap has `used` clusters: a beep,
// one line, " Restore is not possible ... type any key to exit" and one key.
void ShowIncompleteImage(int64_t slots, int32_t used);
// The image ends `slots` cluster slots before the last set bit of its bitmap: one line.
void ShowMissingSlots(int32_t slots);
// The image lies on the TARGET volume, in clusters the restore would write (`known`), or
// whether it does could not be read: a beep, one line, the restore refusal and a key.
void ShowImageOnTarget(bool known);

// Not one cluster slot (two for the compare) fits into free memory: one line and a key.
void ShowNoRoomForClusters();

}  // namespace velmorak
