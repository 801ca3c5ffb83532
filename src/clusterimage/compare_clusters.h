// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/outcome.h"
#include "drives/dialogue.h"

namespace velmorak::clusterimage {

// Key 5: VELMORAK.DAT on the BACKUP drive against the clusters of the TARGET drive.
[[nodiscard]] base::OperationOutcome CompareClusters(drives::Dialogue& dialogue);
// The same on the screen (ScreenDialogue), for the callers that only run it.
void CompareClusters();

}  // namespace velmorak::clusterimage
