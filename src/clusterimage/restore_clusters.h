// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/outcome.h"
#include "drives/dialogue.h"

namespace velmorak {

// Key 6: VELMORAK.DAT of the BACKUP drive back onto the clusters of the TARGET drive.
[[nodiscard]] OperationOutcome RestoreClusters(Dialogue& dialogue);
// The same on the screen (ScreenDialogue), for the callers that only run it.
void RestoreClusters();

}  // namespace velmorak
