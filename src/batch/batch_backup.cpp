// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/batch_backup.h"

#include "clusterimage/backup_clusters.h"
#include "drives/image_file.h"
#include "host/drive_map.h"
#include "sysimage/backup_system_area.h"

namespace velmorak::batch {

BatchBackup::BatchBackup(bool systemArea, bool clusters, drives::DriveLetter backup)
    : systemArea_(systemArea), clusters_(clusters), backup_(backup) {}

base::OperationOutcome BatchBackup::RunPart(drives::Dialogue& dialogue, imagesums::SummedImage image) {
    const bool system = image == imagesums::SummedImage::System;
    // The cluster image always counts as last, the system image only when no clusters were chosen.
    // With both chosen, System gives false and Cluster true, so System has to run first or the
    // commit would be asked for too early.
    const bool last = !system || !clusters_;
    imagesums::BackupStaging staging{.Identity = identity_, .Staged = &pair_, .CommitPair = last};
    if (!started_) {
        // The first operation checks the room for every image of the backup.
        const bool withSystem = systemArea_;
        const bool withClusters = clusters_;
        // The flags are captured as copies, so the callback does not depend on this object. It
        // gives both sizes at once, though this part writes just one image.
        staging.PrepareSizes = [withSystem, withClusters](const drives::VolumeSession& source) {
            return BackupImageBytes(withSystem, withClusters, source);
        };
    }
    // Set before the operation runs, whatever its ending, so a later part never gets the size
    // callback.
    started_ = true;
    base::OperationOutcome outcome = system ? sysimage::BackupSystemArea(dialogue, staging)
                                            : clusterimage::BackupClusters(dialogue, staging);
    const std::optional<imagesums::StagedImage>& staged = pair_[static_cast<size_t>(image)];
    // Keeps the identity of the image just staged; the next part receives it through
    // `staging.Identity`, which is what ties the two images into one backup.
    if (staged && staged->Origin) identity_ = staged->Origin->Backup;
    const drives::DriveLetter backup = backup_;
    // Unreadable sectors still leave a usable image, so that ending passes; a good ending without
    // a staged image does not.
    if ((outcome.ending != base::Ending::Succeeded && outcome.ending != base::Ending::UnreadableKept) || !staged) {
        // The backup ends here: the old pair stands (unless the last part could commit it
        // and failed after), the staged images go.
        for (const imagesums::SummedImage each : imagesums::kSummedImages) {
            // Both names are tried, not just this part's: when the cluster part fails, the system
            // image staged earlier goes as well. A failed delete is ignored and the operation's
            // own outcome is returned.
            const std::string name = imagesums::StagedImageName(backup, each);
            if (drives::FileExists(name)) (void)drives::FileDelete(name);
        }
        return outcome;
    }
    return outcome;
}

std::array<int64_t, 2> BackupImageBytes(bool systemArea, bool clusters, const drives::VolumeSession& source) {
    // An image not chosen keeps its place as 0, so a clusters-only backup gives {0, size}.
    return {systemArea ? sysimage::SystemImageBytes(source.layout) : 0,
            clusters ? clusterimage::ClusterImageBytes(source.layout) : 0};
}

void OpenSourceReadOnly(drives::DriveLetter source) { host::OpenReadOnly(drives::DriveId{source}.Number()); }

}  // namespace velmorak::batch
