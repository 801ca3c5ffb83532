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
#include "ui/closing_lines.h"
#include "ui/interrupt_keys.h"
#include "console/console.h"
#include "drives/image_names.h"
#include "imagesums/sums_screen.h"
#include "imagesums/sums_store.h"

namespace velmorak {

namespace {

constexpr uint32_t kRestoreReserve = 2048;

// Writes one run of a block whose bytes are still in the image, from `blockStart` (the
// file offset of the block's first slot): with the kernel's copy where it can, else read
// into `area` (room for the block) and written with SaveClusters (saveError: its answer).
// False when the image could not be read: its message is shown and the restore ends as
// after a short block.
bool CopyRunFromImage(ImageFile& image, DriveLetter target, const ClusterPlacement& placement, int64_t blockStart,
                      const ClusterRun& run, bool& copying, uint8_t* area, int16_t& saveError) {
    const int32_t bytesPerCluster = placement.BytesPerCluster();
    const int64_t runStart = blockStart + static_cast<int64_t>(run.first_slot - 1) * bytesPerCluster;
    FileSeek(image.Handle(), runStart + 1);
    if (copying) {
        const int16_t answer = CopyImageToSectors(image.Handle(), std::string(1, target),
                                                  placement.FirstSector(run.first_cluster),
                                                  run.length * placement.sectorsPerCluster);
        if (answer == 0) return true;
        if (answer == kCopyRefused) copying = false;
    }
    const uint32_t bytes = static_cast<uint32_t>(run.length) * static_cast<uint32_t>(bytesPerCluster);
    uint32_t done = 0;
    FileError fileError = 0;
    ReadImageBlock(image.Handle(), area, bytes, done, fileError);
    if (done < bytes) return false;
    saveError = SaveClusters(target, placement, area, 1, run.length, run.first_cluster);
    return true;
}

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

    int32_t slots = kMostTransferRecords;
    uint32_t bufferBytes = 0;
    SizeClusterBuffer(kRestoreReserve, buffer, bytesPerCluster, slots, bufferBytes);
    if (slots < 1) {
        ShowNoRoomForClusters();
        return;
    }
    std::vector<int32_t> slotClusters(static_cast<size_t>(slots));
    const uint32_t blockBytes = static_cast<uint32_t>(slots) * static_cast<uint32_t>(bytesPerCluster);
    ServicePendingEvents();

    TransferProgress progress(kRestoreProgress);
    progress.Start(reading.total, bytesPerSector);
    int32_t sectorsDone = 0;
    int32_t leftOver = 0;
    bool readToEnd = false;
    bool copying = true;  // the kernel may copy the runs from the image to the TARGET
    for (;;) {
        uint32_t got = 0;
        const int64_t blockStart = reading.read;
        if (!ReadImageBlockForTarget(reading, image, copying ? nullptr : buffer.Start(), blockBytes, got)) break;

        const int32_t clusters = static_cast<int32_t>(got / static_cast<uint32_t>(bytesPerCluster));
        for (int32_t slot = 0; slot < clusters; ++slot) {
            slotClusters[slot] = reading.walk.Next();
            if (slotClusters[slot] == 0) ++leftOver;  // the bitmap has no cluster for it
        }
        const bool inBuffer = !copying;
        bool shortRead = false;
        for (const ClusterRun& run : FormClusterRuns(slotClusters.data(), clusters)) {
            int16_t saveError = 0;
            if (inBuffer) {
                saveError = SaveClusters(target, reading.walk.placement, buffer.Start(), run.first_slot, run.length,
                                         run.first_cluster);
            } else if (!CopyRunFromImage(image, target, reading.walk.placement, blockStart, run, copying,
                                         buffer.Start(), saveError)) {
                shortRead = true;
                break;
            }
            if (saveError != 0) {
                screen.PrintLine(" Error writing target data area");
                WaitOneKey();
                return;
            }
        }
        if (!inBuffer) FileSeek(image.Handle(), blockStart + got + 1);
        if (shortRead) break;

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
    if (platform::WaitUpperCaseKey() != 'Y') return;
    ServicePendingEvents();
    int16_t result = 0;
    EnsureDriveReady(backup, kBackupRole, result);
    if (result != 0) return;
    if (!claims.Claim(backup, kBackupRole, DriveUse::Write)) return;
    ServicePendingEvents();
    if (!DeleteSummedImage(backup, SummedImage::Cluster)) return;
}

}  // namespace

void RestoreClusters() {
    DriveClaims claims;
    TransferBuffer buffer;
    ImageFile image;
    SetResumePoint([&] { RunRestore(claims, buffer, image); });
}

}  // namespace velmorak
