// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/outcome.h"
#include "drives/dialogue.h"

namespace velmorak::clusterimage {

// Key 6: VELMORAK.DAT of the BACKUP drive back onto the clusters of the TARGET drive.
[[nodiscard]] base::OperationOutcome RestoreClusters(drives::Dialogue& dialogue);
// The same on the screen (ScreenDialogue), for the callers that only run it.
void RestoreClusters();

}  // namespace velmorak::clusterimage
