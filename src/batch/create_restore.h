// SPDX-License-Identifier: GPL-3.0-or-later
// velmorak restore --create BACKUP NEW-IMAGE: the backed-up volume again as an image file
// of its own size. The backup is checked first as for any restore, before anything is
// made: a structure that describes one volume (sizes, cluster size, slot count), the
// checksums where VELMORAK.SUM has lines (an image without any is used, with the note the
// restores add), a cluster image whose bitmap is the one the system image's FAT gives, and
// images that VELMORAK.SUM does not name as of two backups. Then NEW-IMAGE is made under
// a temporary name in its folder as a sparse file, the whole system image is written at
// its start (the file is then a blank volume of the backup's layout), the two restores run
// onto it, and the file takes its name only when both have succeeded. What the restore
// never writes reads as zeros.
#pragma once

#include <string>

#include "base/outcome.h"
#include "drives/dialogue.h"
#include "drives/drive_letter.h"

namespace velmorak::batch {

struct CreateRestore {
    drives::DriveLetter backup = 0;  // mapped already
    drives::DriveLetter target = 0;  // mapped here to the new file while it is made
    std::string path;                // NEW-IMAGE
    bool dry_run = false;            // -n: the checks, and whether NEW-IMAGE could be made; nothing made
};

// The checks, the new file, the system-area restore (key 3) and the cluster restore (key 6)
// onto it through `dialogue`, and the file published. One outcome for all: the first that
// did not succeed (its reason says why), else the cluster restore's with the sectors of
// both.
[[nodiscard]] base::OperationOutcome RestoreIntoNewImage(drives::Dialogue& dialogue, const CreateRestore& restore);

}  // namespace velmorak::batch
