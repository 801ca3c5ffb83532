// SPDX-License-Identifier: GPL-3.0-or-later
#include "clusterimage/backup_clusters.h"

#include <cstring>
#include <string>

#include "clusterimage/cluster_bitmap.h"
#include "clusterimage/cluster_image.h"
#include "clusterimage/cluster_runs.h"
#include "clusterimage/operation_lines.h"
#include "clusterimage/transfer_progress.h"
#include "drives/boot_parameters.h"
#include "drives/drive_claims.h"
#include "drives/drive_selection.h"
#include "drives/image_file.h"
#include "drives/transfer_buffer.h"
#include "ui/closing_lines.h"
#include "ui/interrupt_keys.h"
#include "console/console.h"
#include "drives/image_names.h"
#include "imagesums/digest_feed.h"
#include "imagesums/image_digest.h"
#include "imagesums/sums_screen.h"
#include "imagesums/sums_store.h"

namespace velmorak {

namespace {

constexpr uint32_t kBackupReserve = 2048;
// The bitmap's share of the space needed, in sectors of 512 bytes.
constexpr int32_t kBitmapSectors = 16;

void DeleteIfPresent(const std::string& name) {
    if (FileExists(name)) FileDelete(name);
}

// Deletes the image on `drive` together with its checksums.
void DeleteImage(DriveLetter drive, SummedImage image) {
    DeleteIfPresent(image == SummedImage::System ? SystemImageName(drive) : ClusterImageName(drive));
    if (!DropImageSums(drive, image)) ShowSumsWriteError();
}

void ShowWriteError() {
    platform::Screen().PrintLine(" Error writing backup data file");
    WaitOneKey();
}

void RunBackup(DriveClaims& claims, TransferBuffer& buffer, ImageFile& image) {
    TextScreen& screen = platform::Screen();
    screen.SetColour(15, 0);
    screen.ClearWindow();
    screen.PrintLine(" Backup clusters from SOURCE drive to VELMORAK.DAT on BACKUP drive.");
    ServicePendingEvents();

    DriveLetter source = 0;
    DriveLetter backup = 0;
    int16_t result = 0;
    SelectDrivePair(source, kSourceRole, backup, kBackupRole, result);
    if (result != 0) return;
    // The SOURCE drive is written too: its old images are deleted.
    if (!claims.Claim(source, kSourceRole, DriveUse::Write, backup, kBackupRole, DriveUse::Write)) return;
    ServicePendingEvents();
    EnsureDriveReady(source, kSourceRole, result);
    if (result != 0) return;
    ServicePendingEvents();
    // Nothing is deleted unless the SOURCE is a volume that can be backed up; its layout
    // is read again below, once its old images are gone.
    if (ReadBootParameters(std::string(1, source)) != 0) return;
    ServicePendingEvents();

    // Old images on the SOURCE drive would otherwise be backed up with it.
    DeleteImage(source, SummedImage::System);
    ServicePendingEvents();
    DeleteImage(source, SummedImage::Cluster);
    ServicePendingEvents();

    EnsureDriveReady(backup, kBackupRole, result);
    if (result != 0) return;
    ServicePendingEvents();
    const std::string imageName = ClusterImageName(backup);
    DeleteImage(backup, SummedImage::Cluster);
    ServicePendingEvents();

    int32_t freeSectors = 0;
    GetFreeSectors(backup, freeSectors, result);
    if (result != 0) return;
    ServicePendingEvents();

    if (ReadBootParameters(std::string(1, source)) != 0) return;
    ServicePendingEvents();
    const int32_t sectorsPerCluster = gVolumeLayout.SectorsPerCluster;
    const int32_t bytesPerCluster = gVolumeLayout.BytesPerCluster;
    const int32_t total = gVolumeLayout.UsedClusters * sectorsPerCluster;
    // The image, and room for VELMORAK.SUM to take its lines.
    const int64_t needed = static_cast<int64_t>(total) + sectorsPerCluster + kBitmapSectors + kSumsFileSectors;
    if (freeSectors < needed) {
        screen.PrintLine(" Insufficient backup space");
        WaitOneKey();
        return;
    }
    ServicePendingEvents();

    int16_t error = 0;
    LoadFat(source, error);
    if (error != 0) return;
    ServicePendingEvents();

    EnsureDriveReady(backup, kBackupRole, result);
    if (result != 0) return;
    ServicePendingEvents();

    FileHandle handle = 0;
    FileError fileError = 0;
    FileCreate(imageName, 0, handle, fileError);
    if (fileError != 0) {
        screen.PrintLine(" Could not create backup file");
        WaitOneKey();
        return;
    }
    image.Adopt(handle);
    ServicePendingEvents();

    // The image's lines cover it from its first byte, the header block included.
    ImageDigest digest(SummedImage::Cluster);
    if (BenchWithoutSums()) digest.SwitchOff();
    WriteClusterBitmap(image.Handle(), fileError, &digest);
    if (fileError != 0) return;
    ServicePendingEvents();

    int32_t slots = kMostTransferRecords;
    uint32_t bufferBytes = 0;
    SizeClusterBuffer(kBackupReserve, buffer, bytesPerCluster, slots, bufferBytes);
    if (slots < 1) {
        ShowNoRoomForClusters();
        return;
    }
    ServicePendingEvents();

    TransferProgress progress(kBackupProgress);
    progress.Start(total);
    int32_t sectorsDone = 0;
    bool clean = true;  // no cluster unreadable, no write failed, no drive lost
    bool writeFailed = false;
    bool exhausted = false;  // the walk over the bitmap ended
    // The kernel may copy the runs into the image; the digest then takes the bytes it
    // copied from the volume, on a second thread, while the next block is copied.
    const std::unique_ptr<platform::VolumeDevice> reader = digest.IsOn() ? OpenSectorReader(std::string(1, source))
                                                                         : nullptr;
    bool copying = !digest.IsOn() || reader != nullptr;
    DigestFeed feed(digest);
    std::vector<CopiedBytes> copiedPieces;
    for (;;) {
        ServicePendingEvents();
        EnsureDriveReady(source, kSourceRole, result);
        if (result != 0) {
            clean = false;
            break;
        }
        ServicePendingEvents();
        bool ended = false;
        // Where the kernel can copy the runs straight into the image it does; otherwise,
        // or for a block whose copy fails, they pass through the buffer.
        int32_t filled = copying ? CopyClusterSlots(source, image.Handle(), slots, ended, copying, &copiedPieces) : -1;
        const bool copied = filled >= 0;
        if (!copied)
            filled = LoadClusterSlots(
                source, buffer.Start(), slots, nullptr,
                [&](int32_t slot) {
                    // The cluster keeps its slot, so that every later slot stays at the position
                    // its bit gives it; what could not be read is stored as zeros.
                    std::memset(buffer.Start() + static_cast<int64_t>(slot) * bytesPerCluster, 0,
                                static_cast<size_t>(bytesPerCluster));
                    screen.PrintLine(" Error reading source data area");
                    WaitOneKey();
                    clean = false;
                    return true;
                },
                ended);
        ServicePendingEvents();
        EnsureDriveReady(backup, kBackupRole, result);
        if (result != 0) {
            clean = false;
            break;
        }
        ServicePendingEvents();
        if (filled > 0) {
            const uint32_t bytes = static_cast<uint32_t>(filled) * static_cast<uint32_t>(bytesPerCluster);
            uint32_t done = 0;
            // The digest takes the blocks in their order, each behind the one before.
            if (copied) {
                if (reader) feed.FeedCopied(*reader, std::move(copiedPieces));
            } else {
                // The digest takes the block while it is written, and has it before the
                // buffer is filled again; an image whose write fails gets no lines, so the
                // bytes asked for are the bytes fed.
                feed.FeedBytes(buffer.Start(), bytes);
                WriteImageBlock(image.Handle(), buffer.Start(), bytes, done, fileError);
                feed.Wait();
            }
            if (fileError != 0) {
                ShowWriteError();
                clean = false;
                writeFailed = true;
                break;
            }
            sectorsDone += static_cast<int32_t>(bytes / static_cast<uint32_t>(gVolumeLayout.BytesPerSector));
        }
        progress.Update(sectorsDone);
        if (ended) {
            exhausted = true;
            break;
        }
    }

    feed.Wait();  // every byte is in the digest before it is finished
    progress.Finish(kTransferRateLabel);
    buffer.Release();
    // Closing puts the image on stable storage before success is reported.
    if (image.Close() != 0) {
        if (!writeFailed) ShowWriteError();
        clean = false;
    }
    // Only an image that was backed up whole gets its lines.
    if (exhausted && clean && !StoreImageSums(backup, SummedImage::Cluster, digest.Finish())) ShowSumsWriteError();
    platform::Beep();
    screen.LineEnd();
    if (exhausted && clean) screen.PrintLine(" All clusters backed up.");
    screen.LineEnd();
    ServicePendingEvents();
    TypeAnyKeyToExit();
}

}  // namespace

void BackupClusters() {
    DriveClaims claims;
    TransferBuffer buffer;
    ImageFile image;
    SetResumePoint([&] { RunBackup(claims, buffer, image); });
}

}  // namespace velmorak
