// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/restore_clusters.h"

#include <string>
#include <vector>

#include "clusterimage/cluster_bitmap.h"
#include "clusterimage/cluster_image.h"
#include "clusterimage/image_reading.h"
#include "clusterimage/cluster_runs.h"
#include "clusterimage/operation_lines.h"
#include "clusterimage/transfer_progress.h"
#include "drives/boot_parameters.h"
#include "drives/drive_selection.h"
#include "drives/image_file.h"
#include "drives/transfer_buffer.h"
#include "ui/interrupt_keys.h"
#include "console/console.h"
#include "drives/image_names.h"
#include "imagesums/sums_screen.h"
#include "imagesums/sums_store.h"

namespace velmorak {

namespace {

constexpr uint32_t kRestoreReserve = 2048;
constexpr int32_t kMostClusterSlots = 32767;


void RunRestore(DriveClaims& claims, TransferBuffer& buffer, ImageFile& image) {
    TextScreen& screen = platform::Screen();
    screen.SetColour(15, 0);
    screen.ClearWindow();
    screen.PrintLine(" Restore VELMORAK.DAT from BACKUP drive to clusters on TARGET drive.");
    ServicePendingEvents();

    ImageReading reading;
    if (!OpenImageForTarget(reading, image, claims, DriveUse::Write)) return;
    if (!ImageCanBeRestored(reading)) return;
    ServicePendingEvents();
    // A damaged image writes nothing: it is read and checked whole before the first write.
    bool unsummed = false;
    if (!RestoreMayUseImage(reading.backup, SummedImage::Cluster, unsummed)) return;
    ServicePendingEvents();
    const DriveLetter backup = reading.backup;
    const DriveLetter target = reading.target;
    const int32_t bytesPerCluster = reading.bytesPerCluster;
    const int32_t bytesPerSector = reading.bytesPerSector;
    const std::string imageName = ClusterImageName(backup);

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
    progress.Start(reading.total);
    int32_t sectorsDone = 0;
    int32_t leftOver = 0;
    bool readToEnd = false;
    for (;;) {
        uint32_t got = 0;
        if (!ReadImageBlockForTarget(reading, image, buffer.Start(), blockBytes, got)) break;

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
        if (!AnotherBlockFollows(reading, got, blockBytes, readToEnd)) break;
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
    if (unsummed) PrintSumsLine(UnsummedLine(SummedImage::Cluster));
    screen.LineEnd();
    screen.GotoRowColumn(screen.CursorRow(), 2);
    screen.SetColour(14, 0);
    screen.Print(" Delete " + imageName + " (Y/N) ?");
    screen.SetColour(15, 0);
    ServicePendingEvents();
    if (WaitUpperCaseKey() != 'Y') return;
    ServicePendingEvents();
    int16_t result = 0;
    EnsureDriveReady(backup, kBackupRole, result);
    if (result != 0) return;
    if (!claims.Claim(backup, kBackupRole, DriveUse::Write)) return;
    ServicePendingEvents();
    FileDelete(imageName);
    if (!DropImageSums(backup, SummedImage::Cluster)) ShowSumsWriteError();
}

}  // namespace

void RestoreClusters() {
    DriveClaims claims;
    TransferBuffer buffer;
    ImageFile image;
    SetResumePoint([&] { RunRestore(claims, buffer, image); });
}

}  // namespace velmorak
