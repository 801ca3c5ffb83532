// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/outcome.h"
#include "drives/dialogue.h"

namespace velmorak::sysimage {

// Key 3: VELMORAK.SYS on the BACKUP drive onto the system area of the TARGET drive.
[[nodiscard]] base::OperationOutcome RestoreSystemArea(drives::Dialogue& dialogue);
// Every check key 3 makes before its first write (the image read whole and checked against
// its checksums, its fit on the TARGET drive), without its heading and writing nothing:
// Succeeded without a line when the restore may go on, else the outcome the restore would
// end with (said as the restore says it).
[[nodiscard]] base::OperationOutcome CheckSystemAreaRestore(drives::Dialogue& dialogue);
// The same on the screen (ScreenDialogue), for the callers that only run it.
void RestoreSystemArea();

}  // namespace velmorak::sysimage
