// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/drive_map.h"

#include <sys/stat.h>

#include <cerrno>

#include "fat/little_endian.h"
#include "host/partition_table.h"

namespace velmorak::platform {

namespace {
std::array<std::unique_ptr<Drive>, kDriveCount> drives;

// Where FAT32 keeps its FAT size: the field after the 32-bit sector count, in place of the
// extended block of FAT12/FAT16.
constexpr size_t kFat32SectorsPerFat = 36;

bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// A FAT32 boot sector: a sane BIOS parameter block whose 16-bit FAT size and root entry
// count are 0, with the 32-bit FAT size of the FAT32 extension.
bool IsFat32BootSector(const uint8_t* sector) {
    if (sector[bpb::kSignature] != 0x55 || sector[bpb::kSignature + 1] != 0xAA) return false;
    const uint32_t bytes_per_sector = Load16(sector + bpb::kBytesPerSector);
    return PowerOfTwo(bytes_per_sector) && bytes_per_sector >= 128 && bytes_per_sector <= 4096 &&
           PowerOfTwo(sector[bpb::kSectorsPerCluster]) && Load16(sector + bpb::kReservedSectors) != 0 &&
           sector[bpb::kNumberOfFats] != 0 && Load16(sector + bpb::kRootEntries) == 0 &&
           Load16(sector + bpb::kSectorsPerFat) == 0 && Load32(sector + kFat32SectorsPerFat) != 0;
}

// The first sector of `device` when it has one.
bool ReadFirstSector(SectorDevice& device, uint8_t (&sector)[kMbrSectorBytes]) {
    return device.size() >= kMbrSectorBytes && device.ReadAt(0, sector, kMbrSectorBytes) == 0;
}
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
    auto opened = SectorDevice::Open(spec.path, 0, 0);
    if (!opened) return opened.error().errno_value;
    std::shared_ptr<SectorDevice> whole = std::move(opened).value();
    if (spec.partition == 0) {
        device = std::move(whole);
        return 0;
    }
    uint8_t sector[kMbrSectorBytes];
    if (whole->size() < kMbrSectorBytes || whole->ReadAt(0, sector, sizeof sector) != 0) return kNoSuchPartition;
    PartitionExtent extent;
    if (!DecodePartitionEntry(sector, spec.partition, whole->size(), extent)) return kNoSuchPartition;
    whole.reset();
    auto part = SectorDevice::Open(spec.path, extent.offset, extent.length);
    if (!part) return part.error().errno_value;
    device = std::move(part).value();
    return 0;
}

int InspectVolume(const DriveSpec& spec, VolumeContents& out) {
    out = VolumeContents{};
    std::shared_ptr<SectorDevice> device;
    if (const int error = OpenVolumeDevice(spec, device); error != 0) return error;
    uint8_t sector[kMbrSectorBytes];
    if (!ReadFirstSector(*device, sector)) return 0;
    if (DecodeFatGeometry(sector, sizeof sector, device->size())) {
        out.kind = VolumeContents::Kind::FatVolume;
    } else if (IsFat32BootSector(sector)) {
        out.kind = VolumeContents::Kind::Fat32Volume;
    } else if (spec.partition == 0) {
        for (int number = 1; number <= 4; ++number) {
            PartitionExtent extent;
            if (!DecodePartitionEntry(sector, number, device->size(), extent)) continue;
            out.kind = VolumeContents::Kind::PartitionTable;
            VolumeContents inner;
            if (InspectVolume(DriveSpec{spec.path, number}, inner) == 0 && inner.kind == VolumeContents::Kind::FatVolume)
                out.fat_partitions.push_back(number);
        }
    }
    return 0;
}

std::string DriveMapPath(int drive) {
    const Drive* mapped = MappedDrive(drive);
    if (!mapped) return "";
    std::string path = mapped->spec.path;
    if (mapped->spec.partition != 0) return path + "@" + std::to_string(mapped->spec.partition);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (path.empty() || path.back() != '/')) path += '/';
    return path;
}

int OpenDriveMedium(Drive& drive, bool reopen) {
    if (drive.opened && !reopen && drive.open_error == 0) return 0;
    drive.opened = true;
    drive.volume.reset();
    drive.device.reset();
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
    drive.device = device;
    drive.volume = std::make_shared<FatVolume>(std::move(device));
    return drive.open_error = 0;
}

}  // namespace velmorak::platform
