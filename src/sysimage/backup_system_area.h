// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/outcome.h"
#include "drives/boot_parameters.h"
#include "drives/dialogue.h"
#include "imagesums/staged_pair.h"

namespace velmorak::sysimage {

// Key 1: the system area of the SOURCE drive into VELMORAK.SYS on the BACKUP drive.
[[nodiscard]] base::OperationOutcome BackupSystemArea(drives::Dialogue& dialogue);
// The same as one part of a backup of both images: the image is left staged in
// `staging.Staged` (with the identity given) for the caller to commit with the other.
[[nodiscard]] base::OperationOutcome BackupSystemArea(drives::Dialogue& dialogue,
                                                      const imagesums::BackupStaging& staging);
// The bytes of VELMORAK.SYS for a volume of `layout`: its whole system area.
inline int64_t SystemImageBytes(const drives::VolumeLayout& layout) {
    return int64_t{layout.FirstDataSector} * layout.BytesPerSector;
}
// The same on the screen (ScreenDialogue), for the callers that only run it.
void BackupSystemArea();

}  // namespace velmorak::sysimage
