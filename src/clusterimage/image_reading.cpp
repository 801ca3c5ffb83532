// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/image_reading.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "clusterimage/cluster_image.h"
#include "clusterimage/operation_lines.h"
#include "drives/drive_queries.h"
#include "drives/image_names.h"
#include "fat/fat_geometry.h"
#include "imagesums/staged_pair.h"

namespace velmorak::clusterimage {

drives::StartPlan ImageReadingPlan(drives::DriveUse targetUse) {
    return {.first = drives::Role::Backup,
            .firstUse = drives::DriveUse::Read,
            .second = drives::Role::Target,
            .secondUse = targetUse,
            .volume = drives::Role::Target};
}

drives::StepEnd OpenImageForTarget(drives::Dialogue& dialogue, ImageReading& reading, drives::ImageFile& image) {
    reading.walk.placement = PlacementOf(reading.TargetVolume().layout);
    const int32_t targetSectorsPerCluster = reading.walk.placement.sectorsPerCluster;
    reading.bytesPerCluster = reading.walk.placement.BytesPerCluster();
    reading.bytesPerSector = reading.walk.placement.bytesPerSector;

    // A backup cut off after its new pair was decided is finished before its images are read.
    (void)imagesums::FinishDecidedBackup(reading.Backup().letter);
    drives::FileHandle handle = 0;
    drives::FileError fileError = 0;
    drives::FileOpen(drives::ClusterImageName(reading.Backup().letter), 0, 0, handle, fileError);
    if (fileError != 0) return drives::StopWith(dialogue, base::Ending::Failed, "Could not open backup file");
    image.Adopt(handle);
    dialogue.BetweenSteps();

    const StoredHeader header = ReadClusterBitmap(image.Handle(), reading.walk);
    if (header.error != 0) return drives::StopWith(dialogue, base::Ending::Failed, kReadBitmapErrorLine);
    const int32_t imageSectorsPerCluster = header.sectorsPerCluster;
    dialogue.BetweenSteps();

    drives::FileSize(image.Handle(), reading.length);
    reading.total = ImageSectorsToTransfer(reading.length, reading.bytesPerCluster, reading.bytesPerSector);
    reading.read = ImageHeaderBytes(imageSectorsPerCluster);
    dialogue.BetweenSteps();

    if (imageSectorsPerCluster != targetSectorsPerCluster)
        return RefuseClusterSizeMismatch(dialogue, reading.bytesPerSector, imageSectorsPerCluster,
                                         targetSectorsPerCluster);
    reading.slots = ImageWholeSlots(reading.length, imageSectorsPerCluster, reading.bytesPerCluster);
    reading.usedClusters = reading.walk.CountUsed();
    // Equal sectors per cluster are not equal clusters when the sectors differ in size.
    if (const int64_t imageBytes = BackedUpClusterBytes(reading.Backup().letter, imageSectorsPerCluster);
        imageBytes != 0 && imageBytes != reading.bytesPerCluster)
        return RefuseClusterBytesMismatch(dialogue, imageBytes, reading.bytesPerCluster);
    return drives::kGoOn;
}

int64_t BackedUpClusterBytes(drives::DriveLetter backup, int32_t sectorsPerCluster) {
    drives::FileHandle handle = 0;
    drives::FileError error = 0;
    drives::FileOpen(drives::SystemImageName(backup), 0, 0, handle, error);
    if (error != 0) return 0;
    drives::ImageFile system;
    system.Adopt(handle);
    uint8_t head[64] = {};
    uint32_t done = 0;
    drives::FileReadHuge(handle, head, sizeof head, done, error);
    if (error != 0 || done != sizeof head) return 0;
    const fat::BootParameters block = fat::ReadBootParameterBlock(head);
    const int32_t sectorBytes = block.BytesPerSector;
    const bool sectorSize = sectorBytes >= fat::kMinSectorBytes && sectorBytes <= fat::kMaxSectorBytes &&
                            (sectorBytes & (sectorBytes - 1)) == 0;
    if (!sectorSize || block.SectorsPerCluster != sectorsPerCluster) return 0;
    return int64_t{sectorBytes} * sectorsPerCluster;
}

int32_t MissingSlots(const ImageReading& reading) {
    if (reading.slots >= reading.usedClusters) return 0;
    return reading.usedClusters - static_cast<int32_t>(reading.slots);
}

drives::StepEnd ImageCanBeRestored(drives::Dialogue& dialogue, const ImageReading& reading) {
    if (MissingSlots(reading) != 0) return RefuseIncompleteImage(dialogue, reading.slots, reading.usedClusters);
    // A folder on the mounted TARGET, a partition of it or the disk it is a partition of:
    // where the image lies in the clusters written is not known.
    if (drives::DriveOverlapsVolume(reading.Backup().letter, reading.Target().letter))
        return RefuseImageOnTarget(dialogue, false);
    bool onTarget = false;
    std::vector<int32_t> imageClusters;
    if (drives::FileClustersOnDrive(drives::ClusterImageName(reading.Backup().letter), reading.Target().letter,
                                    onTarget, imageClusters) != 0) {
        // It could be the TARGET volume itself: nothing is written.
        return RefuseImageOnTarget(dialogue, false);
    }
    if (!onTarget) return drives::kGoOn;
    ClusterBitmap occupied;
    for (const int32_t cluster : imageClusters) {
        if (cluster >= 0 && cluster <= kLastBitmapEntry) occupied.Set(cluster);
    }
    const ClusterWalk& walk = reading.walk;
    int32_t cursor = 1;
    for (int32_t cluster = NextUsedCluster(walk.bitmap, walk.lastUsed, cursor); cluster != 0;
         cluster = NextUsedCluster(walk.bitmap, walk.lastUsed, cursor)) {
        if (occupied.Test(cluster)) return RefuseImageOnTarget(dialogue, true);
    }
    return drives::kGoOn;
}

bool ReadImageBlockForTarget(drives::Dialogue& dialogue, ImageReading& reading, drives::ImageFile& image, uint8_t* area,
                             uint32_t blockBytes, uint32_t& got) {
    got = 0;
    dialogue.BetweenSteps();
    if (drives::StepEnd end = dialogue.MakeReady(reading.Backup())) {
        reading.failure = end->closing;
        return false;
    }
    dialogue.BetweenSteps();
    if (area != nullptr) {
        const drives::BlockTransfer transfer = drives::ReadFileBlock(image.Handle(), area, blockBytes);
        got = transfer.done;
        // What was read of the block is still taken; the block is the last.
        if (transfer.error != 0) {
            const std::string line = drives::FileErrorLine(false, transfer.error);
            dialogue.Stop(line);
            reading.failure = std::string(drives::OutcomeLine(line));
        }
    } else {
        got = static_cast<uint32_t>(std::clamp<int64_t>(reading.length - reading.read, 0, blockBytes));
        drives::FileSeek(image.Handle(), reading.read + got + 1);
    }
    reading.read += got;
    dialogue.BetweenSteps();
    if (drives::StepEnd end = dialogue.MakeReady(reading.Target())) {
        reading.failure = end->closing;
        return false;
    }
    dialogue.BetweenSteps();
    return true;
}

bool AnotherBlockFollows(const ImageReading& reading, uint32_t got, uint32_t blockBytes, bool& readToEnd) {
    if (got == blockBytes) return true;
    // A short block is the end of the image, unless a read failed before its end.
    readToEnd = reading.read >= reading.length;
    return false;
}

}  // namespace velmorak::clusterimage
