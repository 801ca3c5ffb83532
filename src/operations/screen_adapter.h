// SPDX-License-Identifier: GPL-3.0-or-later
// TEMPORARY(core-c): the cluster operations (keys 4, 5, 6) as the table runs them until
// they talk to a Dialogue themselves: each runs on the screen, and its outcome is taken
// from the lines it left there.
#pragma once

#include "base/outcome.h"
#include "drives/dialogue.h"

namespace velmorak {

OperationOutcome BackupClustersOutcome(Dialogue& dialogue);
OperationOutcome CompareClustersOutcome(Dialogue& dialogue);
OperationOutcome RestoreClustersOutcome(Dialogue& dialogue);

}  // namespace velmorak
