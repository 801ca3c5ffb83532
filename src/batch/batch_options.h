// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of the batch commands, read as GNU tools read theirs: options before or
// after the operands, short options bundled (-qn), --name=value or --name value, unique
// prefixes of the long names (--dry), `--` ending the options and `-` alone an operand (a
// tar stream). Pure: it looks at the words and nothing else.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace velmorak::batch {

enum class BatchVerb { Backup, Compare, Restore, Verify, Info };

enum class BatchVerbosity {
    Quiet,    // -q: errors only
    Normal,   // the result lines and the one line per operation
    Verbose,  // -v: a line per step as well
};

// The most --retries accepts: each try again of a sector waits, and a hundred of them on
// every bad sector of a card already turns a minute's backup into a day's.
inline constexpr int kMaxBatchRetries = 100;

struct BatchOptions {
    BatchVerb verb = BatchVerb::Backup;
    // -h or -V: print the help or the version and exit 0; nothing else of the line is
    // checked beyond the option that came first of the two.
    bool help = false;
    bool version = false;
    BatchVerbosity verbosity = BatchVerbosity::Normal;
    bool json = false;
    bool dry_run = false;            // backup, restore
    bool replace = false;            // backup
    bool create = false;             // restore --create BACKUP NEW-IMAGE
    int retries = -1;                // backup --retries N; -1: not given (the operation's own default)
    bool system_area = true;         // the first of the two operations (keys 1, 2, 3)
    bool clusters = true;            // the second (keys 4, 5, 6)
    std::vector<std::string> paths;  // the operands, in the order of the command line
};

// A command line that cannot be run: `message` says what is wrong and ends with
// "(try --help)"; the caller writes it as "velmorak: " + message.
struct BatchOptionsError {
    std::string message;
};

// The word of a verb as the command line has it ("backup").
const char* BatchVerbWord(BatchVerb verb);

// True when `word` (the first argument) names a batch command.
bool IsBatchVerbWord(const std::string& word);

// Parses the arguments after the program's name, the verb first.
[[nodiscard]] base::Result<BatchOptions, BatchOptionsError> ParseBatchOptions(
    const std::vector<std::string>& arguments);

// The batch part of --help: the forms, the options, BACKUP as a folder, a path or a tar
// archive, and the exit statuses.
std::string BatchHelpText();

}  // namespace velmorak::batch
