// SPDX-License-Identifier: GPL-3.0-or-later
// The batch commands: velmorak backup | compare | restore | verify | info ..., read by
// ParseBatchOptions (batch/batch_options.h). They run the menu's operations through the
// batch console.
#pragma once

#include <string>
#include <vector>

#include "base/outcome.h"

namespace velmorak::batch {

// Exit statuses of a batch command: kExitSucceeded, kExitFoundDifference, kExitFailed
// (base/outcome.h); a stop signal N ends it with 128 + N.

// Parses, maps the drives and runs the command; the exit status.
[[nodiscard]] int RunBatchCommand(const std::vector<std::string>& arguments);

}  // namespace velmorak::batch
