// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/sector_access.h"

#include "host/drive_map.h"
#include "host/sector_faults.h"

namespace velmorak::platform {

namespace {

constexpr uint64_t kMaxRequestBytes = 65536;

// The volume of a drive and the sector size and count that bound its requests: those of
// the boot sector when it describes a FAT volume, else 512-byte sectors over the device.
bool Reach(int drive_number, Drive*& drive, uint32_t& sector_bytes, uint64_t& sectors) {
    drive = MappedDrive(drive_number);
    if (!drive || OpenDriveMedium(*drive, false) != 0 || !drive->volume) return false;
    if (!drive->layout_known) {
        const auto layout = drive->volume->ReadGeometry();
        drive->layout_valid = layout.ok();
        if (layout) drive->layout = *layout;
        drive->layout_known = true;
    }
    if (drive->layout_valid) {
        sector_bytes = drive->layout.bytes_per_sector;
        sectors = drive->layout.total_sectors;
    } else {
        sector_bytes = 512;
        sectors = drive->device->size() / 512;
    }
    return true;
}

bool Inside(uint32_t first_sector, uint32_t count, uint32_t sector_bytes, uint64_t sectors) {
    if (count == 0) return false;
    if (static_cast<uint64_t>(count) * sector_bytes > kMaxRequestBytes) return false;
    return static_cast<uint64_t>(first_sector) + count <= sectors;
}

}  // namespace

int AbsoluteRead(int drive_number, uint32_t first_sector, uint32_t count, void* buffer) {
    Drive* drive;
    uint32_t sector_bytes;
    uint64_t sectors;
    if (!Reach(drive_number, drive, sector_bytes, sectors)) return 1;
    if (!Inside(first_sector, count, sector_bytes, sectors)) return 1;
    if (SectorFaultHit(drive_number, first_sector, count, kFaultOnRead)) return 1;
    return drive->device->ReadAt(static_cast<uint64_t>(first_sector) * sector_bytes, buffer,
                                           static_cast<size_t>(count) * sector_bytes) == 0
               ? 0
               : 1;
}

int AbsoluteWrite(int drive_number, uint32_t first_sector, uint32_t count, const void* buffer) {
    Drive* drive;
    uint32_t sector_bytes;
    uint64_t sectors;
    if (!Reach(drive_number, drive, sector_bytes, sectors)) return 1;
    if (!Inside(first_sector, count, sector_bytes, sectors)) return 1;
    if (SectorFaultHit(drive_number, first_sector, count, kFaultOnWrite)) return 1;
    const int error = drive->device->WriteAt(static_cast<uint64_t>(first_sector) * sector_bytes, buffer,
                                                       static_cast<size_t>(count) * sector_bytes);
    // A new boot sector may describe another layout.
    if (first_sector == 0) drive->layout_known = false;
    return error == 0 ? 0 : 1;
}

int FlushDrive(int drive_number) {
    Drive* drive = MappedDrive(drive_number);
    if (!drive || !drive->opened || drive->open_error != 0) return 1;
    if (drive->folder || !drive->volume) return 0;
    return drive->device->Flush() == 0 ? 0 : 1;
}

}  // namespace velmorak::platform
