// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/image_reading.h"

#include <algorithm>
#include <string>
#include <vector>

#include "clusterimage/cluster_bitmap.h"
#include "clusterimage/cluster_image.h"
#include "clusterimage/operation_lines.h"
#include "drives/boot_parameters.h"
#include "drives/drive_queries.h"
#include "drives/drive_selection.h"
#include "ui/closing_lines.h"
#include "ui/interrupt_keys.h"
#include "console/console.h"
#include "drives/image_names.h"

namespace velmorak {

bool OpenImageForTarget(ImageReading& reading, ImageFile& image, DriveClaims& claims, DriveUse targetUse) {
    TextScreen& screen = platform::Screen();
    int16_t result = 0;
    SelectDrivePair(reading.backup, kBackupRole, reading.target, kTargetRole, result);
    if (result != 0) return false;
    if (!claims.Claim(reading.backup, kBackupRole, DriveUse::Read, reading.target, kTargetRole, targetUse))
        return false;
    ServicePendingEvents();
    EnsureDriveReady(reading.target, kTargetRole, result);
    if (result != 0) return false;
    ServicePendingEvents();
    if (ReadBootParameters(std::string(1, reading.target)) != 0) return false;
    reading.walk.placement = PlacementOf(gVolumeLayout);
    const int32_t targetSectorsPerCluster = reading.walk.placement.sectorsPerCluster;
    reading.bytesPerCluster = reading.walk.placement.BytesPerCluster();
    reading.bytesPerSector = reading.walk.placement.bytesPerSector;
    ServicePendingEvents();
    EnsureDriveReady(reading.backup, kBackupRole, result);
    if (result != 0) return false;
    ServicePendingEvents();

    FileHandle handle = 0;
    FileError fileError = 0;
    FileOpen(ClusterImageName(reading.backup), 0, 0, handle, fileError);
    if (fileError != 0) {
        screen.Print("Could not open backup file");
        WaitOneKey();
        return false;
    }
    image.Adopt(handle);
    ServicePendingEvents();

    const StoredHeader header = ReadClusterBitmap(image.Handle(), reading.walk);
    if (header.error != 0) return false;
    const int32_t imageSectorsPerCluster = header.sectorsPerCluster;
    ServicePendingEvents();

    FileSize(image.Handle(), reading.length);
    reading.total = ImageSectorsToTransfer(reading.length, reading.bytesPerCluster, reading.bytesPerSector);
    reading.read = ImageHeaderBytes(imageSectorsPerCluster);
    ServicePendingEvents();

    if (imageSectorsPerCluster != targetSectorsPerCluster) {
        ShowClusterSizeMismatch(reading.bytesPerSector, imageSectorsPerCluster, targetSectorsPerCluster);
        return false;
    }
    reading.slots = ImageWholeSlots(reading.length, imageSectorsPerCluster, reading.bytesPerCluster);
    reading.usedClusters = reading.walk.CountUsed();
    ServicePendingEvents();
    return true;
}

int32_t MissingSlots(const ImageReading& reading) {
    if (reading.slots >= reading.usedClusters) return 0;
    return reading.usedClusters - static_cast<int32_t>(reading.slots);
}

bool ImageCanBeRestored(const ImageReading& reading) {
    if (MissingSlots(reading) != 0) {
        ShowIncompleteImage(reading.slots, reading.usedClusters);
        return false;
    }
    bool onTarget = false;
    std::vector<int32_t> imageClusters;
    if (FileClustersOnDrive(ClusterImageName(reading.backup), reading.target, onTarget, imageClusters) != 0) {
        // It could be the TARGET volume itself: nothing is written.
        ShowImageOnTarget(false);
        return false;
    }
    if (!onTarget) return true;
    ClusterBitmap occupied;
    for (const int32_t cluster : imageClusters) {
        if (cluster >= 0 && cluster <= kLastBitmapEntry) occupied.Set(cluster);
    }
    const ClusterWalk& walk = reading.walk;
    int32_t cursor = 1;
    for (int32_t cluster = NextUsedCluster(walk.bitmap, walk.lastUsed, cursor); cluster != 0;
         cluster = NextUsedCluster(walk.bitmap, walk.lastUsed, cursor)) {
        if (occupied.Test(cluster)) {
            ShowImageOnTarget(true);
            return false;
        }
    }
    return true;
}

bool ReadImageBlockForTarget(ImageReading& reading, ImageFile& image, uint8_t* area, uint32_t blockBytes,
                             uint32_t& got) {
    got = 0;
    ServicePendingEvents();
    int16_t result = 0;
    EnsureDriveReady(reading.backup, kBackupRole, result);
    if (result != 0) return false;
    ServicePendingEvents();
    if (area != nullptr) {
        FileError fileError = 0;
        ReadImageBlock(image.Handle(), area, blockBytes, got, fileError);
    } else {
        got = static_cast<uint32_t>(std::clamp<int64_t>(reading.length - reading.read, 0, blockBytes));
        FileSeek(image.Handle(), reading.read + got + 1);
    }
    reading.read += got;
    ServicePendingEvents();
    EnsureDriveReady(reading.target, kTargetRole, result);
    if (result != 0) return false;
    ServicePendingEvents();
    return true;
}

bool AnotherBlockFollows(const ImageReading& reading, uint32_t got, uint32_t blockBytes, bool& readToEnd) {
    if (got == blockBytes) return true;
    // A short block is the end of the image, unless a read failed before its end.
    readToEnd = reading.read >= reading.length;
    return false;
}

}  // namespace velmorak
