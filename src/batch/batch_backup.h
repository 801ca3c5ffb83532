// SPDX-License-Identifier: GPL-3.0-or-later
// A batch backup is one pair: the images it writes (both, or the one that --system or
// --clusters chooses) are written under their staged names, with one backup identity, and
// made the BACKUP drive's images together once the last is whole. Until then the old pair
// stands, whatever ends the run. The SOURCE is opened for reading only.
#pragma once

#include <array>
#include <cstdint>

#include "base/outcome.h"
#include "drives/dialogue.h"
#include "imagesums/staged_pair.h"

namespace velmorak::batch {

class BatchBackup {
public:
    // A backup of the system area, of the clusters, or of both (in that order), onto the
    // BACKUP drive `backup`.
    BatchBackup(bool systemArea, bool clusters, drives::DriveLetter backup);

    // Runs the operation of `image`; the last one chosen commits the pair. Its outcome:
    // Failed when the pair could not be made the drive's (the old pair then stands, or, for
    // a rename that failed, the next run finishes the new one).
    [[nodiscard]] base::OperationOutcome RunPart(drives::Dialogue& dialogue, imagesums::SummedImage image);

private:
    bool systemArea_;
    bool clusters_;
    drives::DriveLetter backup_;
    bool started_ = false;
    std::optional<imagesums::BackupIdentity> identity_{};
    imagesums::StagedPair pair_{};
};

// The lengths of the images a backup of the system area and/or the clusters of `source`
// writes (0 for an image not chosen), in the order of imagesums::kSummedImages.
std::array<int64_t, 2> BackupImageBytes(bool systemArea, bool clusters, const drives::VolumeSession& source);

// Opens the SOURCE drive of letter `source` for reading only from its next opening on.
void OpenSourceReadOnly(drives::DriveLetter source);

}  // namespace velmorak::batch
