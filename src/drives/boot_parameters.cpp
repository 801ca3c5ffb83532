// SPDX-License-Identifier: GPL-3.0-or-later
#include "drives/boot_parameters.h"

#include <string>

#include "base/upper_case.h"
#include "drives/drive_queries.h"
#include "drives/sector_requests.h"
#include "drives/volume_checks.h"
#include "console/console.h"
#include "console/number_format.h"
#include "host/disk_services.h"
#include "host/sector_access.h"

namespace velmorak {

VolumeLayout gVolumeLayout;
BootSector gDriveBootSector;
BootSector gImageBootSector;

namespace {

// The absolute-access drive number: A = 0, whatever the case of the letter; -1 for a
// string that does not begin with a letter.
int AbsoluteDriveNumber(std::string_view drive) {
    if (drive.empty()) return -1;
    const int number = FoldToUpperCase(drive[0]) - 'A';
    return number >= 0 && number <= 25 ? number : -1;
}

void ReportNotFormatted(std::string_view drive) {
    auto& screen = platform::Screen();
    screen.Print(" Drive: ");
    screen.Print(drive);
    screen.PrintLine(" is not formatted ... press any key to exit");
    platform::WaitKey();
}

}  // namespace

int16_t ReadBootParameters(std::string_view drive) {
    if (drive.empty()) return -1;
    const DiskInfo info = GetDiskInfo(static_cast<DriveLetter>(drive[0]));
    if (info.SectorsPerCluster == -1) {
        ReportNotFormatted(drive);
        return -1;
    }

    auto& layout = gVolumeLayout;
    layout.BytesPerSector = info.BytesPerSector;
    layout.TotalClusters = info.TotalClusters;
    layout.ChunkSectors = static_cast<int32_t>(platform::kMaxRequestBytes) / info.BytesPerSector;
    layout.UsedClusters = info.TotalClusters - info.FreeClusters;

    const int16_t status = ReadSectors(drive, gDriveBootSector.bytes.data(), 0, 1);
    if (status != 0) {
        platform::Screen().Print("Get boot error: ");
        platform::Screen().PrintLine(ListNumber(status));
        // Every caller ends its operation at once and the menu's transition follows, so
        // without a key the line would never be seen.
        platform::WaitKey();
        return status;
    }

    // The sector is the volume's own; a medium changed since the query, or a block that
    // no FAT volume has, must not size anything.
    const auto geometry = DriveGeometry(DecodeBootParameters(gDriveBootSector), info.BytesPerSector);
    if (!geometry) {
        ReportNotFormatted(drive);
        return -1;
    }

    layout.BytesPerSector = static_cast<int32_t>(geometry->bytes_per_sector);
    layout.SectorsPerCluster = static_cast<int32_t>(geometry->sectors_per_cluster);
    layout.ReservedSectors = static_cast<int32_t>(geometry->reserved_sectors);
    layout.FirstDataSector = static_cast<int32_t>(geometry->first_data_sector);
    layout.WordsPerSector = layout.BytesPerSector / 2;
    layout.BytesPerCluster = layout.BytesPerSector * layout.SectorsPerCluster;
    layout.WordsPerCluster = layout.BytesPerCluster / 2;
    return 0;
}

int16_t ReadSectors(std::string_view drive, void* buffer, uint32_t first_sector, int32_t count) {
    if (count < 1) return 0;
    const int number = AbsoluteDriveNumber(drive);
    if (number < 0) return 1;
    auto* bytes = static_cast<uint8_t*>(buffer);
    return SplitSectorRequests(gVolumeLayout.ChunkSectors, first_sector, count,
                               [&](uint32_t sector, uint32_t n, uint32_t offset) {
                                   return platform::AbsoluteRead(number, sector, n, bytes + offset);
                               });
}

int16_t WriteSectors(std::string_view drive, const void* buffer, uint32_t first_sector, int32_t count) {
    if (count < 1) return 0;
    const int number = AbsoluteDriveNumber(drive);
    if (number < 0) return 1;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    return SplitSectorRequests(gVolumeLayout.ChunkSectors, first_sector, count,
                               [&](uint32_t sector, uint32_t n, uint32_t offset) {
                                   return platform::AbsoluteWrite(number, sector, n, bytes + offset);
                               });
}

namespace {
int16_t CopyAnswer(int answer) { return answer == 0 ? 0 : answer == platform::kNotCopied ? kCopyRefused : kCopyFailed; }
}  // namespace

int16_t CopySectorsToImage(std::string_view drive, uint32_t first_sector, int32_t count, uint16_t image) {
    const int number = AbsoluteDriveNumber(drive);
    if (number < 0 || count < 1) return kCopyRefused;
    return CopyAnswer(platform::HostCopySectorsToFile(number, first_sector, static_cast<uint32_t>(count), image));
}

std::unique_ptr<platform::VolumeDevice> OpenSectorReader(std::string_view drive) {
    const int number = AbsoluteDriveNumber(drive);
    if (number < 0) return nullptr;
    return platform::HostSectorReader(number);
}

int16_t CopyImageToSectors(uint16_t image, std::string_view drive, uint32_t first_sector, int32_t count) {
    const int number = AbsoluteDriveNumber(drive);
    if (number < 0 || count < 1) return kCopyRefused;
    return CopyAnswer(platform::HostCopyFileToSectors(image, number, first_sector, static_cast<uint32_t>(count)));
}

int16_t FlushSectors(std::string_view drive) {
    const int number = AbsoluteDriveNumber(drive);
    if (number < 0) return 1;
    return platform::FlushDrive(number) == 0 ? 0 : 1;
}

}  // namespace velmorak
