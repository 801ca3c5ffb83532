// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/outcome.h"
#include "drives/boot_parameters.h"
#include "drives/dialogue.h"
#include "imagesums/staged_pair.h"

namespace velmorak::clusterimage {

// Key 4: the used clusters of the SOURCE drive into VELMORAK.DAT on the BACKUP drive.
[[nodiscard]] base::OperationOutcome BackupClusters(drives::Dialogue& dialogue);
// The same as one part of a backup of both images: the image is left staged in
// `staging.Staged` (with the identity given) for the caller to commit with the other.
[[nodiscard]] base::OperationOutcome BackupClusters(drives::Dialogue& dialogue,
                                                    const imagesums::BackupStaging& staging);
// The bytes of VELMORAK.DAT for a volume of `layout`: its header block and one slot per
// used cluster.
int64_t ClusterImageBytes(const drives::VolumeLayout& layout);
// The same on the screen (ScreenDialogue), for the callers that only run it.
void BackupClusters();

}  // namespace velmorak::clusterimage
