// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/sector_access.h"

#include <cerrno>
#include <optional>

#include "host/drive_map.h"
#include "host/sector_faults.h"
#include "host/transfer_failure.h"

namespace velmorak::host {

namespace {

bool Inside(uint32_t first_sector, uint32_t count, uint32_t sector_bytes, uint64_t sectors) {
    if (count == 0) return false;
    if (static_cast<uint64_t>(count) * sector_bytes > kMaxRequestBytes) return false;
    return static_cast<uint64_t>(first_sector) + count <= sectors;
}

// A drive that a sector request reaches, with the size of its sectors.
struct Reached {
    Drive* drive = nullptr;
    uint32_t sector_bytes = 512;
};

// The drive of a request of `count` sectors from `first_sector`, when its volume is there
// and the request lies inside the bounds: the sector size and count of the boot sector
// when it describes a FAT volume, else 512-byte sectors over the device.
std::optional<Reached> Reach(int drive_number, uint32_t first_sector, uint32_t count) {
    Drive* drive = MappedDrive(drive_number);
    if (!drive || !OpenDriveMedium(*drive, false) || !drive->volume) return std::nullopt;
    if (!drive->layout_known) {
        const auto layout = drive->volume->ReadGeometry();
        drive->layout_valid = layout.ok();
        if (layout) drive->layout = *layout;
        drive->layout_known = true;
    }
    Reached reached{drive};
    uint64_t sectors = drive->device->size() / 512;
    if (drive->layout_valid) {
        reached.sector_bytes = drive->layout.bytes_per_sector;
        sectors = drive->layout.total_sectors;
    }
    if (!Inside(first_sector, count, reached.sector_bytes, sectors)) return std::nullopt;
    return reached;
}

// 0 for a request done; else 1, with its sectors kept as the drive's last failure.
int Answer(int drive_number, uint32_t first_sector, uint32_t count, int error) {
    if (error == 0) return 0;
    NoteTransferFailure(drive_number, {error, TransferFailure::Unit::Sectors, first_sector,
                                       static_cast<uint64_t>(first_sector) + count - 1});
    return 1;
}

}  // namespace

int AbsoluteRead(int drive_number, uint32_t first_sector, uint32_t count, void* buffer) {
    const auto reached = Reach(drive_number, first_sector, count);
    if (!reached) return 1;
    const auto [drive, sector_bytes] = *reached;
    if (SectorFaultHit(drive_number, first_sector, count, kFaultOnRead))
        return Answer(drive_number, first_sector, count, EIO);
    const fat::DeviceStatus read = drive->device->ReadAt(static_cast<uint64_t>(first_sector) * sector_bytes, buffer,
                                                         static_cast<size_t>(count) * sector_bytes);
    return Answer(drive_number, first_sector, count, read.error);
}

int AbsoluteWrite(int drive_number, uint32_t first_sector, uint32_t count, const void* buffer) {
    const auto reached = Reach(drive_number, first_sector, count);
    if (!reached) return 1;
    const auto [drive, sector_bytes] = *reached;
    if (SectorFaultHit(drive_number, first_sector, count, kFaultOnWrite))
        return Answer(drive_number, first_sector, count, EIO);
    const fat::DeviceStatus written = drive->device->WriteAt(static_cast<uint64_t>(first_sector) * sector_bytes, buffer,
                                                             static_cast<size_t>(count) * sector_bytes);
    // A new boot sector may describe another layout.
    if (first_sector == 0) drive->layout_known = false;
    return Answer(drive_number, first_sector, count, written.error);
}

int FlushDrive(int drive_number) {
    Drive* drive = MappedDrive(drive_number);
    if (!drive || !drive->opened || drive->open_error != DriveError{}) return 1;
    if (drive->folder || !drive->volume) return 0;
    return drive->device->Flush().ok() ? 0 : 1;
}

}  // namespace velmorak::host
