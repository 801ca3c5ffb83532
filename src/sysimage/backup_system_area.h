// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/outcome.h"
#include "drives/dialogue.h"

namespace velmorak::sysimage {

// Key 1: the system area of the SOURCE drive into VELMORAK.SYS on the BACKUP drive.
[[nodiscard]] base::OperationOutcome BackupSystemArea(drives::Dialogue& dialogue);
// The same on the screen (ScreenDialogue), for the callers that only run it.
void BackupSystemArea();

}  // namespace velmorak::sysimage
