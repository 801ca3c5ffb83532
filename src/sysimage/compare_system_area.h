// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/outcome.h"
#include "drives/dialogue.h"

namespace velmorak::sysimage {

// Key 2: VELMORAK.SYS on the BACKUP drive against the system area of the TARGET drive.
[[nodiscard]] base::OperationOutcome CompareSystemArea(drives::Dialogue& dialogue);
// The same on the screen (ScreenDialogue), for the callers that only run it.
void CompareSystemArea();

}  // namespace velmorak::sysimage
