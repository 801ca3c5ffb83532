// SPDX-License-Identifier: GPL-3.0-or-later
// What a batch command writes about each operation it ran: the one line for people and
// logs that names the paths, what the operation did and how long it took; the error line
// on standard error; and, for --json, one JSON object instead. Pure: the caller writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/outcome.h"
#include "batch/batch_options.h"

namespace velmorak::batch {

// Which of the verb's operations an outcome is of.
enum class ReportedPart {
    SystemArea,  // backup, compare, restore of the system area (keys 1, 2, 3)
    Clusters,    // the same of the clusters (keys 4, 5, 6)
    Whole,       // verify, info, restore --create: the command is one operation
};

// A span of sectors or bytes where an error happened, both ends included.
struct ReportedRange {
    enum class Unit { Sectors, Bytes };
    Unit unit = Unit::Sectors;
    int64_t first = 0;
    int64_t last = 0;
};

// One error as standard error gets it: the path it concerns (empty: none), what failed
// ("cannot read the boot sector"), where, and the errno value behind it (0: none).
struct ReportedError {
    BatchVerb verb = BatchVerb::Backup;
    std::string path;
    std::string what;
    std::optional<ReportedRange> range;
    int error_number = 0;
};

// One operation of a batch command as it ended.
struct ReportedOperation {
    BatchVerb verb = BatchVerb::Backup;
    ReportedPart part = ReportedPart::Whole;
    std::vector<std::string> paths;  // the command's PATHs, in the order of its line
    base::OperationOutcome outcome;
    double seconds = 0;                       // how long it ran
    std::vector<int64_t> unreadable_sectors;  // the source sectors a backup could not read
    int exit_status = 0;                      // what this operation alone would exit with
    std::optional<ReportedError> error;       // the error that ended it, where one did
};

// "23,456": decimal with a comma every three digits.
std::string GroupedNumber(int64_t number);
// "512 bytes", "91.6 MiB": bytes below 1 KiB as they are, else KiB, MiB, GiB or TiB with
// one decimal.
std::string ByteSize(int64_t bytes);
// "0.4 s", "2 min 5 s", "1 h 02 min".
std::string Duration(double seconds);

// "velmorak: backup: disk.img -> /srv/bk: 23,456 clusters, 91.6 MiB in 0.4 s".
std::string OperationLine(const ReportedOperation& operation);

// "velmorak: restore: blank.img: cannot write (sectors 64-127): No space left on device".
std::string ErrorLine(const ReportedError& error);

// One JSON object on one line, without the line end: operation, part, outcome, exit
// status, paths, seconds, figures, unreadable sectors, closing line, reason, notes, error.
std::string OperationJson(const ReportedOperation& operation);

}  // namespace velmorak::batch
