#include "clusterimage/restore_clusters.h"

#include <string>
#include <vector>

#include "clusterimage/cluster_bitmap.h"
#include "clusterimage/cluster_image.h"
#include "clusterimage/cluster_runs.h"
#include "clusterimage/operation_lines.h"
#include "clusterimage/transfer_progress.h"
#include "drives/boot_parameters.h"
#include "drives/drive_selection.h"
#include "drives/image_file.h"
#include "drives/transfer_buffer.h"
#include "frontend/interrupt_keys.h"
#include "platform/console.h"
#include "sysimage/system_image.h"

namespace velmorak {

namespace {

constexpr uint32_t kRestoreReserve = 2048;
constexpr int32_t kMostClusterSlots = 32767;


void RunRestore(TransferBuffer& buffer, ImageFile& image) {
    TextScreen& screen = platform::Screen();
    screen.SetColour(15, 0);
    screen.ClearWindow();
    screen.PrintLine(" Restore VELMORAK.DAT from BACKUP drive to clusters on TARGET drive.");
    ServicePendingEvents();

    DriveLetter backup = 0;
    DriveLetter target = 0;
    int16_t result = 0;
    SelectDrivePair(backup, kBackupRole, target, kTargetRole, result);
    if (result != 0) return;
    ServicePendingEvents();
    EnsureDriveReady(target, kTargetRole, result);
    if (result != 0) return;
    ServicePendingEvents();
    if (ReadBootParameters(std::string(1, target)) != 0) return;
    const int32_t targetSectorsPerCluster = gVolumeLayout.SectorsPerCluster;
    const int32_t bytesPerCluster = gVolumeLayout.BytesPerCluster;
    const int32_t bytesPerSector = gVolumeLayout.BytesPerSector;
    ServicePendingEvents();
    EnsureDriveReady(backup, kBackupRole, result);
    if (result != 0) return;
    ServicePendingEvents();

    const std::string imageName = ClusterImageName(backup);
    FileHandle handle = 0;
    FileError fileError = 0;
    FileOpen(imageName, 0, 0, handle, fileError);
    if (fileError != 0) {
        screen.Print("Could not open backup file");
        WaitOneKey();
        return;
    }
    image.Adopt(handle);
    ServicePendingEvents();

    ReadClusterBitmap(image.Handle(), fileError);
    if (fileError != 0) return;
    const int32_t imageSectorsPerCluster = gVolumeLayout.SectorsPerCluster;
    ServicePendingEvents();

    int64_t length = 0;
    FileSize(image.Handle(), length);
    const int32_t total = ImageSectorsToTransfer(length, bytesPerCluster, bytesPerSector);
    ServicePendingEvents();

    if (imageSectorsPerCluster != targetSectorsPerCluster) {
        ShowClusterSizeMismatch(bytesPerSector, imageSectorsPerCluster, targetSectorsPerCluster);
        return;
    }
    ServicePendingEvents();

    int32_t slots = kMostClusterSlots;
    uint32_t bufferBytes = 0;
    SizeTransferBuffer(kRestoreReserve, buffer, bytesPerCluster, slots, bufferBytes);
    if (slots < 1) {
        ShowNoRoomForClusters();
        return;
    }
    std::vector<int32_t> slotClusters(static_cast<size_t>(slots));
    const uint32_t blockBytes = static_cast<uint32_t>(slots) * static_cast<uint32_t>(bytesPerCluster);
    ServicePendingEvents();

    TransferProgress progress(kRestoreProgress);
    progress.Start(total);
    int64_t imageRead = ImageHeaderBytes(imageSectorsPerCluster);
    int32_t sectorsDone = 0;
    int32_t leftOver = 0;
    bool readToEnd = false;
    for (;;) {
        ServicePendingEvents();
        EnsureDriveReady(backup, kBackupRole, result);
        if (result != 0) break;
        uint32_t got = 0;
        ReadImageBlock(image.Handle(), buffer.Start(), blockBytes, got, fileError);
        imageRead += got;
        ServicePendingEvents();
        EnsureDriveReady(target, kTargetRole, result);
        if (result != 0) break;

        const int32_t clusters = static_cast<int32_t>(got / static_cast<uint32_t>(bytesPerCluster));
        for (int32_t slot = 0; slot < clusters; ++slot) {
            slotClusters[slot] = NextUsedCluster();
            if (slotClusters[slot] == 0) ++leftOver;  // the bitmap has no cluster for it
        }
        for (const ClusterRun& run : FormClusterRuns(slotClusters.data(), clusters)) {
            int16_t saveError = 0;
            SaveClusters(target, buffer.Start(), run.first_slot, run.length, run.first_cluster, saveError);
            if (saveError != 0) {
                screen.PrintLine(" Error writing target data area");
                WaitOneKey();
                return;
            }
        }

        sectorsDone += static_cast<int32_t>(got / static_cast<uint32_t>(bytesPerSector));
        progress.Update(sectorsDone);
        if (got != blockBytes) {
            // A short block is the end of the image, unless a read failed before its end.
            readToEnd = imageRead >= length;
            break;
        }
    }

    // What was written is on the target's stable storage before anything is reported.
    if (FlushSectors(std::string(1, target)) != 0) {
        screen.PrintLine(" Error writing target data area");
        WaitOneKey();
        return;
    }
    progress.Finish(kTransferRateLabel);
    buffer.Release();
    image.Close();
    platform::Beep();
    screen.LineEnd();
    if (readToEnd && leftOver == 0) screen.PrintLine(" All backed up cluster images restored to the TARGET drive.");
    if (leftOver != 0) ShowLeftOverSlots(leftOver);
    screen.LineEnd();
    screen.GotoRowColumn(screen.CursorRow(), 2);
    screen.SetColour(14, 0);
    screen.Print(" Delete " + imageName + " (Y/N) ?");
    screen.SetColour(15, 0);
    ServicePendingEvents();
    if (WaitUpperCaseKey() != 'Y') return;
    ServicePendingEvents();
    EnsureDriveReady(backup, kBackupRole, result);
    if (result != 0) return;
    FileDelete(imageName);
}

}  // namespace

void RestoreClusters() {
    TransferBuffer buffer;
    ImageFile image;
    SetResumePoint([&] { RunRestore(buffer, image); });
}

}  // namespace velmorak
