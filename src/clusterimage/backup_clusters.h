// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/outcome.h"
#include "drives/dialogue.h"

namespace velmorak::clusterimage {

// Key 4: the used clusters of the SOURCE drive into VELMORAK.DAT on the BACKUP drive.
[[nodiscard]] base::OperationOutcome BackupClusters(drives::Dialogue& dialogue);
// The same on the screen (ScreenDialogue), for the callers that only run it.
void BackupClusters();

}  // namespace velmorak::clusterimage
