// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/batch_restore.h"

#include <string>
#include <vector>

#include "batch/image_verification.h"
#include "drives/drive_queries.h"
#include "drives/image_file.h"
#include "drives/image_names.h"
#include "drives/restore_marks.h"
#include "drives/step_runner.h"
#include "sysimage/restore_system_area.h"

namespace velmorak::batch {

namespace {

// Runs a restore of the system area, the clusters or both through a callback that runs one table
// entry and returns its exit status and ending. When both are asked for, an entry made here runs
// first: it checks the images, refuses any that may lie on the TARGET and checks the system area
// restore. Only if that succeeds is the restore mark taken, and the system area and then the
// clusters are written under it. The mark is finished only after the clusters have succeeded.
constexpr std::string_view kCheckName = "restore";

// A restore of the system area rewrites the TARGET's FAT and root: an image on the TARGET,
// by whatever name, would be lost under the restore of the system area before its
// clusters are read.
drives::StepEnd NeitherImageOnTarget(drives::Dialogue& dialogue, const drives::DriveId& backup,
                                     const drives::DriveId& target) {
    for (const std::string& name : {drives::SystemImageName(backup.letter), drives::ClusterImageName(backup.letter)}) {
        bool onTarget = false;
        std::vector<int32_t> clusters;
        const int16_t answer = drives::FileClustersOnDrive(name, target.letter, onTarget, clusters);
        // A nonzero answer leaves open where the file lies, so an image that exists then counts as
        // on the TARGET. Overlapping drives are refused whatever the file query said.
        if (onTarget || (answer != 0 && drives::FileExists(name)) ||
            drives::DriveOverlapsVolume(backup.letter, target.letter)) {
            dialogue.Beep();
            return drives::StopWith(dialogue, base::Ending::Refused,
                                    " " + name.substr(3) +
                                        " is on the TARGET drive, whose system area the restore replaces");
        }
    }
    return drives::kGoOn;
}

}  // namespace

base::OperationOutcome CheckBothImagesBeforeRestore(drives::Dialogue& dialogue) {
    const drives::DriveId backup{kRestoreBackupLetter, drives::Role::Backup};
    const drives::DriveId target{kRestoreTargetLetter, drives::Role::Target};
    return drives::RunSteps(dialogue,
                            {
                                [&]() -> drives::StepEnd {
                                    base::OperationOutcome images = CheckImagesBeforeRestore(dialogue, backup.letter);
                                    // Only a clean success goes on; any other ending is handed
                                    // back whole and ends the checks.
                                    if (images.ending == base::Ending::Succeeded) return drives::kGoOn;
                                    return images;
                                },
                                [&] { return NeitherImageOnTarget(dialogue, backup, target); },
                                [&]() -> drives::StepEnd { return sysimage::CheckSystemAreaRestore(dialogue); },
                            });
}

int RunBatchRestore(bool system_area, bool clusters, const RunBatchPart& run) {
    const operations::OperationEntry* systemPart = operations::FindOperation('3');
    const operations::OperationEntry* clusterPart = operations::FindOperation('6');
    base::Ending ending = base::Ending::Failed;
    // One part alone runs without the joint checks and without the hold taken below.
    if (!system_area || !clusters) return run(system_area ? *systemPart : *clusterPart, ending);

    const operations::OperationEntry check{kRestoreChecksKey, systemPart->menuLabel, systemPart->fileName, kCheckName,
                                           &CheckBothImagesBeforeRestore};
    if (const int status = run(check, ending); status != base::kExitSucceeded) return status;
    // One restore from here on: the record stands until the clusters are on stable storage.
    drives::RestoreMarkHold hold;
    int status = run(*systemPart, ending);
    // The status alone does not decide: the ending must also allow the command to go on, or the
    // clusters stay unwritten.
    if (status != base::kExitSucceeded || !base::CommandContinuesAfter(ending)) return status;
    status = run(*clusterPart, ending);
    // Every other way out leaves the hold unfinished.
    if (status == base::kExitSucceeded) hold.Finish();
    return status;
}

}  // namespace velmorak::batch
