// SPDX-License-Identifier: GPL-3.0-or-later
#include "sysimage/compare_system_area.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "drives/boot_parameters.h"
#include "drives/drive_claims.h"
#include "drives/drive_selection.h"
#include "drives/image_file.h"
#include "drives/transfer_buffer.h"
#include "ui/closing_lines.h"
#include "imagesums/sums_screen.h"
#include "imagesums/sums_store.h"
#include "ui/interrupt_keys.h"
#include "console/console.h"
#include "console/number_format.h"
#include "sysimage/area_pairing.h"
#include "sysimage/image_opening.h"
#include "ui/split_window.h"
#include "sysimage/system_area_buffer.h"
#include "sysimage/system_image.h"
#include "sysimage/target_fit.h"

namespace velmorak {

namespace {

// One run of the compare: its drives, file, buffers, windows and the count of differing
// sectors.
struct CompareRun {
    DriveLetter backup = 0;
    DriveLetter target = 0;
    FileHandle handle = 0;
    TransferBuffer* imageBuffer = nullptr;   // buffer I
    TransferBuffer* targetBuffer = nullptr;  // buffer T
    SplitWindow windows;
    int64_t differing = 0;  // d
};

// Compares one area: `imageBytes` from the image at `position` against `targetSectors`
// sectors from `firstSector` of the target. False when the operation must end.
bool CompareArea(CompareRun& run, const char* label, int64_t position, uint32_t imageBytes, uint32_t firstSector,
                 int32_t targetSectors, bool fatCopy) {
    TextScreen& screen = platform::Screen();
    int16_t result = 0;
    FileSeek(run.handle, position);
    ServicePendingEvents();
    EnsureDriveReady(run.backup, kBackupRole, result);
    if (result != 0) return false;
    ServicePendingEvents();
    uint32_t done = 0;
    FileError error = 0;
    ReadImageBlock(run.handle, run.imageBuffer->Start(), imageBytes, done, error);
    if (error != 0) {
        screen.PrintLine(" Error reading backup system area");
        platform::WaitKey();
        return false;
    }
    if (fatCopy) {
        TakeTargetMediaByte(run.imageBuffer->Start(), imageBytes, DecodeBootParameters(gImageBootSector),
                            DecodeBootParameters(gDriveBootSector));
    }
    ServicePendingEvents();
    EnsureDriveReady(run.target, kTargetRole, result);
    if (result != 0) return false;
    ServicePendingEvents();
    if (ReadSectors(std::string(1, run.target), run.targetBuffer->Start(), firstSector, targetSectors) != 0) {
        screen.PrintLine(" Error reading target system area");
        platform::WaitKey();
        return false;
    }
    ServicePendingEvents();

    SwitchToLowerWindow(run.windows);
    screen.PrintLine(label);
    const size_t sectorBytes = static_cast<size_t>(gVolumeLayout.BytesPerSector);
    std::string imageSector(sectorBytes, '\0');
    std::string targetSector(sectorBytes, '\0');
    for (int32_t i = 1; i <= targetSectors; ++i) {
        ServicePendingEvents();
        FetchBufferRecord(run.imageBuffer->Start(), i, imageSector);
        FetchBufferRecord(run.targetBuffer->Start(), i, targetSector);
        if (imageSector != targetSector) {
            ++run.differing;
            screen.Print(" Sector: " + ListNumber(i - 1));
            screen.PrintLine(" is not the same.");
        }
    }
    SwitchToUpperWindow(run.windows);
    ServicePendingEvents();
    return true;
}

}  // namespace

void CompareSystemArea() {
    DriveClaims claims;
    TransferBuffer imageBuffer;
    TransferBuffer targetBuffer;
    ImageFile image;
    SetResumePoint([&] {
        TextScreen& screen = platform::Screen();
        CompareRun run;
        run.imageBuffer = &imageBuffer;
        run.targetBuffer = &targetBuffer;
        OpenSplitWindow(run.windows);
        screen.PrintLine(" Compare VELMORAK.SYS on BACKUP drive with system area on TARGET drive.");
        ServicePendingEvents();

        int16_t result = 0;
        SelectDrivePair(run.backup, kBackupRole, run.target, kTargetRole, result);
        if (result != 0) return;
        if (!claims.Claim(run.backup, kBackupRole, DriveUse::Read, run.target, kTargetRole, DriveUse::Read)) return;
        ServicePendingEvents();
        EnsureDriveReady(run.target, kTargetRole, result);
        if (result != 0) return;
        ServicePendingEvents();
        if (ReadBootParameters(std::string(1, run.target)) != 0) return;
        ServicePendingEvents();
        EnsureDriveReady(run.backup, kBackupRole, result);
        if (result != 0) return;
        ServicePendingEvents();

        AreaPairing pairing;
        if (!OpenPairedSystemImage(run.backup, image, pairing)) return;
        run.handle = image.Handle();
        // The image is one block: it is checked whole against its line, its verdict shown
        // with the summary.
        const ImageSumsCheck sums = CheckImageFile(run.backup, SummedImage::System);
        const bool damaged = sums.Verdict == SumsVerdict::Damaged;
        ServicePendingEvents();

        // The boot sector as the restore would write it: the target's own parameter block is
        // no difference. A differing one counts among the differing sectors, so that the
        // summary never says that everything matched when it did not.
        const size_t sectorBytes = static_cast<size_t>(gVolumeLayout.BytesPerSector);
        const BootSector restored = RestoredBootSector(gImageBootSector, gDriveBootSector);
        SwitchToLowerWindow(run.windows);
        screen.PrintLine(" Comparing BOOT sector image");
        if (std::memcmp(restored.bytes.data(), gDriveBootSector.bytes.data(), sectorBytes) != 0) {
            ++run.differing;
            screen.PrintLine(" Boot sectors are not the same");
        }
        SwitchToUpperWindow(run.windows);
        ServicePendingEvents();

        // Both buffers hold the longest area at once; they are zeroed before each phase,
        // so that a shorter image version leaves zero bytes after it.
        const int32_t load = std::max(pairing.FatLoadSectors, pairing.RootLoadSectors);
        const bool fits = SizeSystemAreaBuffer(imageBuffer, load, gVolumeLayout.BytesPerSector) &&
                          SizeSystemAreaBuffer(targetBuffer, load, gVolumeLayout.BytesPerSector);
        ServicePendingEvents();
        if (!fits) {
            screen.PrintLine(kSmallBufferLine);
            platform::WaitKey();
            return;
        }

        // The FAT copies as the restore would write them (the target's media byte first);
        // a target with one FAT copy has no second to compare.
        if (!CompareArea(run, " Comparing FAT1 image", pairing.ImageFat1Position, pairing.ImageFatBytes,
                         pairing.TargetFat1Sector, pairing.TargetFatSectors, true))
            return;
        if (pairing.TargetFatCopies == 2 &&
            !CompareArea(run, " Comparing FAT2 image", pairing.ImageFat2Position, pairing.ImageFatBytes,
                         pairing.TargetFat2Sector, pairing.TargetFatSectors, true))
            return;
        ZeroBuffer(imageBuffer);
        ZeroBuffer(targetBuffer);
        if (!CompareArea(run, " Comparing ROOT directory image", pairing.ImageRootPosition, pairing.ImageRootBytes,
                         pairing.TargetRootSector, pairing.TargetRootSectors, false))
            return;

        imageBuffer.Release();
        targetBuffer.Release();
        image.Close();
        platform::Beep();
        screen.LineEnd();
        if (run.differing != 0) {
            screen.Print(" " + ListNumber(run.differing));
            screen.PrintLine("different sector images were found.");
        } else if (!damaged) {
            screen.PrintLine(" All backed up sector images matched the TARGET drive.");
        }
        if (sums.Verdict == SumsVerdict::Unsummed) PrintSumsLine(UnsummedLine(SummedImage::System));
        if (!sums.Line.empty()) PrintSumsLine(sums.Line);
        screen.LineEnd();
        ServicePendingEvents();
        PrintTypeAnyKeyToExit();
        ServicePendingEvents();
        WaitOneKey();
    });
}

}  // namespace velmorak
