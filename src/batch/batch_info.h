// SPDX-License-Identifier: GPL-3.0-or-later
// velmorak info BACKUP: what the backup on the BACKUP drive holds, told without restoring
// it: the backed-up volume's label, serial number and layout, the clusters in use, the
// backup that wrote the images, whether their checksums hold, the sectors the backup could
// not read, and the mkfs.fat line of a blank volume that takes the backup with every
// cluster on its own sector. As lines of "Name: value", or as one JSON object.
#pragma once

#include <string>
#include <vector>

#include "base/outcome.h"
#include "drives/dialogue.h"
#include "drives/drive_letter.h"

namespace velmorak::batch {

struct BackupInfo {
    // Succeeded; ImageDamaged when an image does not match its checksums; Failed when the
    // images give no description or cannot be read (why, in the reason).
    base::OperationOutcome outcome;
    // The description as it is written, its names padded to one column; one JSON object
    // with `json`; none on failure.
    std::vector<std::string> lines;
};

// `dialogue` says only why the drive cannot be claimed.
[[nodiscard]] BackupInfo DescribeBackupImages(drives::Dialogue& dialogue, drives::DriveLetter backup, bool json);

}  // namespace velmorak::batch
