// SPDX-License-Identifier: GPL-3.0-or-later
// velmorak restore BACKUP TARGET: the system area (key 3) and then the clusters (key 6),
// or one of them alone. A restore of both checks both images whole before it writes a
// sector of either: each image's structure and checksums, that they are one pair (their
// backup ids, the bitmap against the FAT), the system image's fit on the TARGET, and that
// neither image lies on the TARGET under any of its names; then the TARGET's restore
// record stands from the first write of the system area to the last flush of the clusters.
#pragma once

#include <functional>

#include "base/outcome.h"
#include "batch/batch_console.h"
#include "operations/operation_table.h"

namespace velmorak::batch {

// Runs one operation of the command: its exit status, and its ending in the second.
using RunBatchPart = std::function<int(const operations::OperationEntry& operation, base::Ending& ending)>;

// The menu key of the checks' entry: none of the menu's.
inline constexpr char kRestoreChecksKey = '0';

// The drives of a batch restore.
inline constexpr char kRestoreBackupLetter = 'D';
inline constexpr char kRestoreTargetLetter = 'E';

// The restore's exit status: 0 when each part ended with its success line, else the worst
// of the parts run (a refusal of the checks: 2, nothing written).
[[nodiscard]] int RunBatchRestore(bool system_area, bool clusters, const RunBatchPart& run);

// The checks of a restore of both images, writing nothing: what RunBatchRestore runs
// first, an operation of its own.
[[nodiscard]] base::OperationOutcome CheckBothImagesBeforeRestore(drives::Dialogue& dialogue);

}  // namespace velmorak::batch
