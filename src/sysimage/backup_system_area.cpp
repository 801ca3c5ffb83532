// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/backup_system_area.h"

#include <algorithm>
#include <string>

#include "drives/boot_parameters.h"
#include "drives/drive_claims.h"
#include "drives/drive_selection.h"
#include "drives/image_file.h"
#include "drives/transfer_buffer.h"
#include "ui/closing_lines.h"
#include "drives/image_names.h"
#include "imagesums/image_digest.h"
#include "imagesums/sums_screen.h"
#include "imagesums/sums_store.h"
#include "ui/interrupt_keys.h"
#include "console/console.h"
#include "sysimage/area_pairing.h"
#include "sysimage/system_area_buffer.h"
#include "sysimage/system_image.h"

namespace velmorak {

namespace {

// Deletes `name` when it is there.
void DeleteIfPresent(const std::string& name) {
    if (!FileExists(name)) return;
    ServicePendingEvents();
    FileDelete(name);
}

// An image that is replaced or deleted takes its checksums with it.
void DropLines(DriveLetter drive, SummedImage image) {
    if (!DropImageSums(drive, image)) ShowSumsWriteError();
}

void ShowWriteError() {
    platform::Screen().PrintLine(" Error writing backup system file");
    platform::WaitKey();
}

// Copies the D sectors of the source's system area into the open image, load after load.
// True when all of them reached the file; `writeFailed` when a write to it failed (and was
// reported).
bool CopySystemArea(DriveLetter source, DriveLetter backup, TransferBuffer& buffer, FileHandle handle,
                    ImageDigest& digest, bool& writeFailed) {
    TextScreen& screen = platform::Screen();
    const std::string sourceDrive(1, source);
    const int32_t sectorBytes = gVolumeLayout.BytesPerSector;
    const int32_t total = gVolumeLayout.FirstDataSector;  // D
    if (total < 1) return false;

    int32_t n = std::min(total, kMostTransferRecords);
    uint32_t bytes = 0;
    SizeTransferBuffer(kSystemAreaReserve, buffer, sectorBytes, n, bytes);
    ServicePendingEvents();
    if (n < 1) {
        RefuseSmallBuffer();
        return false;
    }
    bytes = static_cast<uint32_t>(n) * static_cast<uint32_t>(sectorBytes);

    uint32_t sector = 0;
    int32_t copied = 0;
    int16_t result = 0;
    do {
        EnsureDriveReady(source, kSourceRole, result);
        if (result != 0) return false;
        ServicePendingEvents();
        if (ReadSectors(sourceDrive, buffer.Start(), sector, n) != 0) {
            screen.PrintLine(" Error reading source system area");
            platform::WaitKey();
            return false;
        }
        ServicePendingEvents();
        EnsureDriveReady(backup, kBackupRole, result);
        if (result != 0) return false;
        ServicePendingEvents();
        uint32_t done = 0;
        FileError error = 0;
        WriteImageBlock(handle, buffer.Start(), bytes, done, error);
        if (error != 0) {
            writeFailed = true;
            ShowWriteError();
            return false;
        }
        digest.Feed(buffer.Start(), done);
        ServicePendingEvents();
        sector += static_cast<uint32_t>(n);
        copied += n;
        if (n + copied > total) {
            n = total - copied;
            bytes = static_cast<uint32_t>(n) * static_cast<uint32_t>(sectorBytes);
        }
    } while (n > 0);
    return copied == total;
}

}  // namespace

void BackupSystemArea() {
    DriveClaims claims;
    TransferBuffer buffer;
    ImageFile image;
    SetResumePoint([&] {
        TextScreen& screen = platform::Screen();
        screen.ClearWindow();
        screen.PrintLine(" Backup system area from SOURCE drive to VELMORAK.SYS on BACKUP drive.");
        ServicePendingEvents();

        DriveLetter source = 0;
        DriveLetter backup = 0;
        int16_t result = 0;
        SelectDrivePair(source, kSourceRole, backup, kBackupRole, result);
        if (result != 0) return;
        if (!claims.Claim(source, kSourceRole, DriveUse::Read, backup, kBackupRole, DriveUse::Write)) return;
        ServicePendingEvents();
        EnsureDriveReady(backup, kBackupRole, result);
        if (result != 0) return;
        ServicePendingEvents();

        // The SOURCE must be a volume that can be backed up before any image on the
        // BACKUP drive is deleted or replaced.
        EnsureDriveReady(source, kSourceRole, result);
        if (result != 0) return;
        ServicePendingEvents();
        if (ReadBootParameters(std::string(1, source)) != 0) return;
        ServicePendingEvents();
        if (!PairableLayout(DecodeBootParameters(gDriveBootSector))) {
            // An image that the compare and the restore could not lay out is not made.
            platform::Beep();
            screen.PrintLine(" SOURCE drive layout cannot be kept in a system image ... type any key to exit");
            platform::WaitKey();
            return;
        }
        EnsureDriveReady(backup, kBackupRole, result);
        if (result != 0) return;
        ServicePendingEvents();

        // The image replaces both images of a drive that backs itself up.
        if (source == backup) {
            DeleteIfPresent(ClusterImageName(backup));
            DropLines(backup, SummedImage::Cluster);
            ServicePendingEvents();
            DeleteIfPresent(SystemImageName(backup));
            ServicePendingEvents();
        }
        // The old image's lines go before it is replaced: an image whose backup fails
        // has none.
        DropLines(backup, SummedImage::System);
        ServicePendingEvents();

        FileHandle handle = 0;
        FileError error = 0;
        FileCreate(SystemImageName(backup), 0, handle, error);
        if (error != 0) {
            screen.PrintLine(" Could not create backup file");
            platform::WaitKey();
            return;
        }
        image.Adopt(handle);
        ServicePendingEvents();

        bool writeFailed = false;
        ImageDigest digest(SummedImage::System);
        if (BenchWithoutSums()) digest.SwitchOff();
        bool complete = CopySystemArea(source, backup, buffer, handle, digest, writeFailed);

        buffer.Release();
        // The image is whole only once its close has put it on stable storage.
        if (image.Close() != 0) {
            if (!writeFailed) ShowWriteError();
            complete = false;
        }
        if (complete && !StoreImageSums(backup, SummedImage::System, digest.Finish())) ShowSumsWriteError();
        platform::Beep();
        screen.LineEnd();
        if (complete) screen.PrintLine(" All sectors backed up.");
        screen.LineEnd();
        ServicePendingEvents();
        PrintTypeAnyKeyToExit();
        screen.LineEnd();
        screen.LineEnd();
        ServicePendingEvents();
        WaitOneKey();
    });
}

}  // namespace velmorak
