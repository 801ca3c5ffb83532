// SPDX-License-Identifier: GPL-3.0-or-later
// velmorak verify BACKUP: the images on the BACKUP drive checked on their own, without a
// volume to compare them with. Without VELMORAK.SUM only their structure can be checked:
// the system image's size against its boot sector, the cluster image's header, and its
// slot count against its bitmap.
#pragma once

#include <string>

#include "base/outcome.h"
#include "drives/dialogue.h"
#include "drives/drive_letter.h"

namespace velmorak::batch {

// Says one line per finding (with its leading blank) and ends: Succeeded when every image
// is sound, ImageDamaged when one is damaged, Failed when one cannot be read at all (why,
// in the closing line) or the drive cannot be claimed.
[[nodiscard]] base::OperationOutcome VerifyImages(drives::Dialogue& dialogue, drives::DriveLetter backup);

// Whether VELMORAK.SYS and VELMORAK.DAT on `backup` are one pair (as
// CheckImagesBeforeRestore checks it): empty when they are, or when either is missing or
// too broken to compare; otherwise the line that says why not, without its leading blank.
[[nodiscard]] std::string PairMismatchLine(drives::DriveLetter backup);

// Before a batch restore of both images writes anything: each image's structure, its
// checksums and that they are one pair (the backup ids that VELMORAK.SUM records for them
// agree, and the bitmap in VELMORAK.DAT marks exactly the clusters the first FAT in
// VELMORAK.SYS marks as used), each fault said in one line. Succeeded (with
// no line) when the restore may go on; Refused after the first fault; Failed when an image
// cannot be read at all or the drive cannot be claimed.
[[nodiscard]] base::OperationOutcome CheckImagesBeforeRestore(drives::Dialogue& dialogue, drives::DriveLetter backup);

}  // namespace velmorak::batch
