// SPDX-License-Identifier: GPL-3.0-or-later
// The batch commands: velmorak backup | compare | restore [--system | --clusters] PATH PATH
// and velmorak verify BACKUP. They run the menu's operations through the batch console.
#pragma once

#include <string>
#include <vector>

#include "base/outcome.h"

namespace velmorak::batch {

// Exit statuses of a batch command: kExitSucceeded, kExitFoundDifference, kExitFailed
// (base/outcome.h); a stop signal N ends it with 128 + N.

struct BatchCommand {
    enum class Verb { Backup, Compare, Restore, Verify };
    Verb verb = Verb::Backup;
    bool system_area = true;         // the first of the two operations (keys 1, 2, 3)
    bool clusters = true;            // the second (keys 4, 5, 6)
    std::vector<std::string> paths;  // in the order of the command line
    std::string error;               // not empty: the line is malformed, and why
};

// True when `word` (the first argument) names a batch command.
bool IsBatchVerb(const std::string& word);

// Parses the arguments, the verb first; touches nothing.
BatchCommand ParseBatchCommand(const std::vector<std::string>& arguments);

// Parses, maps the drives and runs the command; the exit status.
[[nodiscard]] int RunBatchCommand(const std::vector<std::string>& arguments);

// The batch part of --help.
std::string BatchUsageText();

}  // namespace velmorak::batch
