#include "platform/drive_map.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/partition_table.h"

namespace velmorak::platform {

namespace {
std::array<std::unique_ptr<Drive>, kDriveCount> drives;
}  // namespace

void SetDriveMap(const std::array<std::optional<DriveSpec>, kDriveCount>& specs) {
    for (int i = 0; i < kDriveCount; ++i) {
        drives[i].reset();
        if (!specs[i]) continue;
        drives[i] = std::make_unique<Drive>();
        drives[i]->number = i;
        drives[i]->spec = *specs[i];
        drives[i]->floppy = i < 2;
    }
}

void ClearDriveMap() {
    for (auto& drive : drives) drive.reset();
}

Drive* MappedDrive(int drive) {
    if (drive < 0 || drive >= kDriveCount) return nullptr;
    return drives[drive].get();
}

int OpenVolumeDevice(const DriveSpec& spec, std::shared_ptr<SectorDevice>& device) {
    std::shared_ptr<SectorDevice> whole;
    if (const int error = SectorDevice::Open(spec.path, 0, 0, whole); error != 0) return error;
    if (spec.partition == 0) {
        device = std::move(whole);
        return 0;
    }
    uint8_t sector[kMbrSectorBytes];
    if (whole->size() < kMbrSectorBytes || whole->ReadAt(0, sector, sizeof sector) != 0) return kNoSuchPartition;
    PartitionExtent extent;
    if (!DecodePartitionEntry(sector, spec.partition, whole->size(), extent)) return kNoSuchPartition;
    whole.reset();
    return SectorDevice::Open(spec.path, extent.offset, extent.length, device);
}

int OpenDriveMedium(Drive& drive, bool reopen) {
    if (drive.opened && !reopen && drive.open_error == 0) return 0;
    drive.opened = true;
    drive.volume.reset();
    drive.layout_known = false;
    drive.folder = false;
    struct stat st {};
    if (stat(drive.spec.path.c_str(), &st) != 0) return drive.open_error = errno;
    if (S_ISDIR(st.st_mode)) {
        drive.folder = drive.spec.partition == 0;
        return drive.open_error = drive.folder ? 0 : ENOTDIR;
    }
    std::shared_ptr<SectorDevice> device;
    if (const int error = OpenVolumeDevice(drive.spec, device); error != 0) return drive.open_error = error;
    device->set_fault_drive(drive.number);
    drive.volume = std::make_shared<FatVolume>(std::move(device));
    return drive.open_error = 0;
}

}  // namespace velmorak::platform
