// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/restore_system_area.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "drives/boot_parameters.h"
#include "drives/drive_claims.h"
#include "drives/drive_selection.h"
#include "drives/image_file.h"
#include "drives/transfer_buffer.h"
#include "imagesums/sums_screen.h"
#include "imagesums/sums_store.h"
#include "ui/interrupt_keys.h"
#include "console/console.h"
#include "sysimage/area_pairing.h"
#include "sysimage/image_opening.h"
#include "sysimage/system_area_buffer.h"
#include "sysimage/system_image.h"
#include "sysimage/target_fit.h"

namespace velmorak {

namespace {

// One area of the image as the target receives it: the image's version at the start of a
// zero-filled run of `loadSectors` sectors, of which the target's `targetSectors` are
// written from `firstSector` on.
struct RestoreArea {
    int64_t position = 0;
    uint32_t imageBytes = 0;
    uint32_t firstSector = 0;
    int32_t targetSectors = 0;
    int32_t loadSectors = 0;
    uint8_t* staging = nullptr;
};

void ReportWriteFailure() {
    platform::Screen().PrintLine(" Error writing target system area");
    platform::WaitKey();
}

// Puts what was written to the target on stable storage before success is reported.
bool FlushTarget(DriveLetter target) { return FlushSectors(std::string(1, target)) == 0; }

// Reads every area of the image into its own part of the buffer before the first sector of
// the target is written, so that a damaged image or a failing read leaves the target
// untouched, and an image that lies on the target itself is read before its volume's
// system area changes under it.
bool LoadImageAreas(FileHandle handle, RestoreArea* areas, int count) {
    for (int i = 0; i < count; ++i) {
        FileSeek(handle, areas[i].position);
        uint32_t done = 0;
        FileError error = 0;
        ReadImageBlock(handle, areas[i].staging, areas[i].imageBytes, done, error);
        if (error != 0) {
            platform::Screen().PrintLine(" Error reading backup system area");
            platform::WaitKey();
            return false;
        }
        ServicePendingEvents();
    }
    return true;
}

}  // namespace

void RestoreSystemArea() {
    DriveClaims claims;
    TransferBuffer buffer;
    ImageFile image;
    SetResumePoint([&] {
        TextScreen& screen = platform::Screen();
        screen.ClearWindow();
        screen.PrintLine(" Restore VELMORAK.SYS from BACKUP drive to system area on TARGET drive.");
        ServicePendingEvents();

        DriveLetter backup = 0;
        DriveLetter target = 0;
        int16_t result = 0;
        SelectDrivePair(backup, kBackupRole, target, kTargetRole, result);
        if (result != 0) return;
        if (!claims.Claim(backup, kBackupRole, DriveUse::Read, target, kTargetRole, DriveUse::Write)) return;
        ServicePendingEvents();
        EnsureDriveReady(target, kTargetRole, result);
        if (result != 0) return;
        ServicePendingEvents();
        const std::string targetDrive(1, target);
        if (ReadBootParameters(targetDrive) != 0) return;
        ServicePendingEvents();
        EnsureDriveReady(backup, kBackupRole, result);
        if (result != 0) return;
        ServicePendingEvents();

        const std::string imageName = SystemImageName(backup);
        AreaPairing pairing;
        if (!OpenPairedSystemImage(backup, image, pairing)) return;
        // A damaged image writes nothing: it is read and checked whole before the first write.
        bool unsummed = false;
        if (!RestoreMayUseImage(backup, SummedImage::System, unsummed)) return;
        ServicePendingEvents();

        const BootParameters imageParameters = DecodeBootParameters(gImageBootSector);
        const BootParameters targetParameters = DecodeBootParameters(gDriveBootSector);
        gImageBootSector = RestoredBootSector(gImageBootSector, gDriveBootSector);

        // FAT copy 1, FAT copy 2 where the target has one, the root.
        const size_t sectorBytes = static_cast<size_t>(gVolumeLayout.BytesPerSector);
        const int fatCount = pairing.TargetFatCopies;
        RestoreArea areas[3] = {
            {pairing.ImageFat1Position, pairing.ImageFatBytes, pairing.TargetFat1Sector, pairing.TargetFatSectors,
             pairing.FatLoadSectors, nullptr},
            {pairing.ImageFat2Position, pairing.ImageFatBytes, pairing.TargetFat2Sector, pairing.TargetFatSectors,
             pairing.FatLoadSectors, nullptr},
            {pairing.ImageRootPosition, pairing.ImageRootBytes, pairing.TargetRootSector, pairing.TargetRootSectors,
             pairing.RootLoadSectors, nullptr},
        };
        if (fatCount == 1) areas[1] = areas[2];
        const int areaCount = fatCount + 1;
        const int64_t load = int64_t{pairing.FatLoadSectors} * fatCount + pairing.RootLoadSectors;
        const bool fits = load <= INT32_MAX &&
                          SizeSystemAreaBuffer(buffer, static_cast<int32_t>(load), gVolumeLayout.BytesPerSector);
        ServicePendingEvents();
        if (!fits) {
            screen.PrintLine(kSmallBufferLine);
            platform::WaitKey();
            return;
        }
        uint8_t* staging = buffer.Start();
        for (int i = 0; i < areaCount; ++i) {
            areas[i].staging = staging;
            staging += static_cast<size_t>(areas[i].loadSectors) * sectorBytes;
        }
        if (!LoadImageAreas(image.Handle(), areas, areaCount)) return;

        // Nothing is written when the target cannot hold what the image's FAT and root hold.
        ImageArea fats[2];
        for (int i = 0; i < fatCount; ++i) fats[i] = {areas[i].staging, areas[i].imageBytes};
        const ImageArea root{areas[fatCount].staging, areas[fatCount].imageBytes};
        if (CheckImageFitsTarget(imageParameters, targetParameters, fats, fatCount, root) != 0) return;
        for (int i = 0; i < fatCount; ++i) {
            TakeTargetMediaByte(areas[i].staging, areas[i].imageBytes, imageParameters, targetParameters);
        }
        ServicePendingEvents();

        EnsureDriveReady(target, kTargetRole, result);
        if (result != 0) return;
        ServicePendingEvents();
        if (WriteSectors(targetDrive, gImageBootSector.bytes.data(), 0, 1) != 0) {
            ReportWriteFailure();
            return;
        }
        ServicePendingEvents();

        for (int i = 0; i < areaCount; ++i) {
            const RestoreArea& area = areas[i];
            EnsureDriveReady(backup, kBackupRole, result);
            if (result != 0) return;
            ServicePendingEvents();
            EnsureDriveReady(target, kTargetRole, result);
            if (result != 0) return;
            ServicePendingEvents();
            if (WriteSectors(targetDrive, area.staging, area.firstSector, area.targetSectors) != 0) {
                ReportWriteFailure();
                return;
            }
            ServicePendingEvents();
        }
        if (!FlushTarget(target)) {
            ReportWriteFailure();
            return;
        }
        ServicePendingEvents();

        platform::Beep();
        screen.LineEnd();
        screen.PrintLine(" All backed up system area sectors restored to the TARGET drive.");
        if (unsummed) PrintSumsLine(UnsummedLine(SummedImage::System));
        buffer.Release();
        image.Close();
        ServicePendingEvents();
        screen.LineEnd();
        screen.Print(" Delete " + imageName);
        screen.PrintLine(" (Y/N) ? ");
        ServicePendingEvents();
        if (platform::WaitUpperCaseKey() != 'Y') return;
        ServicePendingEvents();
        EnsureDriveReady(backup, kBackupRole, result);
        if (result != 0) return;
        if (!claims.Claim(backup, kBackupRole, DriveUse::Write)) return;
        ServicePendingEvents();
        (void)FileDelete(imageName);
        if (!DropImageSums(backup, SummedImage::System)) ShowSumsWriteError();
    });
}

}  // namespace velmorak
