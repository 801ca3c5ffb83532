// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/drive_map.h"

#include <sys/stat.h>

#include <cerrno>

#include "fat/fat_geometry.h"
#include "fat/little_endian.h"
#include "host/host_state.h"
#include "host/fault_device.h"
#include "host/partition_table.h"
#include "host/sector_device.h"

namespace velmorak::host {

namespace {
// Where FAT32 keeps its FAT size: the field after the 32-bit sector count, in place of the
// extended block of FAT12/FAT16.
constexpr size_t kFat32SectorsPerFat = 36;

// A FAT32 boot sector: a sane BIOS parameter block whose 16-bit FAT size and root entry
// count are 0, with the 32-bit FAT size of the FAT32 extension.
bool IsFat32BootSector(const uint8_t* sector) {
    // The remaining fields are looked at only behind the 0x55 0xAA signature; a sector without it
    // is refused whatever else it holds.
    if (sector[fat::bpb::kSignature] != 0x55 || sector[fat::bpb::kSignature + 1] != 0xAA) return false;
    // A FAT12 or FAT16 sector fails at the zero root entry count, since those volumes keep a root
    // directory of fixed size.
    return fat::IsUsableSectorSize(fat::Load16(sector + fat::bpb::kBytesPerSector)) &&
           fat::IsUsableClusterSectors(sector[fat::bpb::kSectorsPerCluster]) &&
           fat::Load16(sector + fat::bpb::kReservedSectors) != 0 && sector[fat::bpb::kNumberOfFats] != 0 &&
           fat::Load16(sector + fat::bpb::kRootEntries) == 0 && fat::Load16(sector + fat::bpb::kSectorsPerFat) == 0 &&
           fat::Load32(sector + kFat32SectorsPerFat) != 0;
}

// The first sector of `device` when it has one.
[[nodiscard]] bool ReadFirstSector(const fat::VolumeDevice& device, uint8_t (&sector)[kMbrSectorBytes]) {
    // The size is tested first, so a device shorter than one sector is refused without a read. On
    // false the buffer may hold nothing usable and must not be decoded.
    return device.size() >= kMbrSectorBytes && device.ReadAt(0, sector, kMbrSectorBytes).ok();
}
}  // namespace

// Entry i of `specs` becomes drive i, left closed: no path is touched here, so a wrong one shows
// up only when OpenDriveMedium runs.
void SetDriveMap(const std::array<std::optional<DriveSpec>, kDriveCount>& specs) {
    auto& drives = Host().drives;
    for (int i = 0; i < kDriveCount; ++i) {
        // The old drive goes before the spec is tested, which is how a letter without a spec
        // disappears. A Drive pointer taken from MappedDrive earlier must not be used after this.
        drives[i].reset();
        if (!specs[i]) continue;
        drives[i] = std::make_unique<Drive>();
        drives[i]->number = i;
        drives[i]->spec = *specs[i];
        drives[i]->floppy = i < 2;
    }
}

void ClearDriveMap() {
    for (auto& drive : Host().drives) drive.reset();
}

// A number outside 0 to 25 is ignored. Otherwise the letter's old drive is replaced as a whole,
// together with its open medium and its spec.
void MapMemoryVolume(int drive, std::shared_ptr<fat::VolumeDevice> volume, std::string name) {
    if (drive < 0 || drive >= kDriveCount) return;
    auto& slot = Host().drives[drive];
    slot = std::make_unique<Drive>();
    slot->number = drive;
    slot->spec.path = std::move(name);
    slot->floppy = drive < 2;
    // OpenDriveMedium tests this pointer before it looks at the path, so `name` need not exist on
    // the host.
    slot->memory = std::move(volume);
}

void OpenReadOnly(int drive) {
    Drive* mapped = MappedDrive(drive);
    // A drive already marked read-only returns here, so its open medium is not disturbed.
    if (!mapped || mapped->spec.read_only) return;
    mapped->spec.read_only = true;
    // Without `reopen` a medium that opened without error would be kept as it is. The result can
    // be dropped because a failure stays in `open_error` and the next OpenDriveMedium tries again.
    if (mapped->opened) (void)OpenDriveMedium(*mapped, true);
}

// The drive still belongs to the map. The range test has to come before the indexing, since
// callers may pass any number.
Drive* MappedDrive(int drive) {
    if (drive < 0 || drive >= kDriveCount) return nullptr;
    return Host().drives[drive].get();
}

namespace {
// Where partition `number` of the whole file or device `whole` lies.
base::Result<PartitionExtent, DriveError> FindPartition(const fat::VolumeDevice& whole, int number) {
    uint8_t sector[kMbrSectorBytes];
    // A first sector that cannot be read gives the same answer as a missing entry.
    if (!ReadFirstSector(whole, sector)) return base::Failure(kNoSuchPartition);
    PartitionExtent extent;
    if (!DecodePartitionEntry(sector, number, whole.size(), extent)) return base::Failure(kNoSuchPartition);
    return extent;
}
}  // namespace

base::Result<std::shared_ptr<fat::VolumeDevice>, DriveError> OpenVolumeDevice(const DriveSpec& spec) {
    // Offset 0 and length 0 stand for the whole file or device, which is already the answer for
    // partition 0. For a partition it serves only to read the partition table.
    auto opened = SectorDevice::Open(spec.path, 0, 0, spec.read_only);
    if (!opened) return base::Failure(DriveError{opened.error()});
    std::shared_ptr<SectorDevice> whole = std::move(opened).value();
    if (spec.partition == 0) return std::shared_ptr<fat::VolumeDevice>(std::move(whole));
    const auto extent = FindPartition(*whole, spec.partition);
    if (!extent) return base::Failure(extent.error());
    // The extent is a value of its own, so the whole device can be let go before the same path is
    // opened again for the partition alone.
    whole.reset();
    auto part = SectorDevice::Open(spec.path, extent->offset, extent->length, spec.read_only);
    if (!part) return base::Failure(DriveError{part.error()});
    return std::shared_ptr<fat::VolumeDevice>(std::move(part).value());
}

base::Result<VolumeIdentity, DriveError> IdentifyDriveSpec(const DriveSpec& spec) {
    uint64_t offset = 0;
    uint64_t length = 0;
    // Only a partition needs the device opened, to find its extent. With partition 0 the path goes
    // straight to IdentifyVolume, which lets a folder pass through here too.
    if (spec.partition != 0) {
        auto opened = SectorDevice::Open(spec.path, 0, 0);
        if (!opened) return base::Failure(DriveError{opened.error()});
        const auto extent = FindPartition(**opened, spec.partition);
        if (!extent) return base::Failure(extent.error());
        offset = extent->offset;
        length = extent->length;
    }
    auto identity = IdentifyVolume(spec.path, offset, length);
    if (!identity) return base::Failure(DriveError{identity.error()});
    return std::move(identity).value();
}

VolumeContents InspectDevice(const fat::VolumeDevice& device) {
    VolumeContents out;
    uint8_t sector[kMbrSectorBytes];
    if (!ReadFirstSector(device, sector)) return out;
    // The FAT layouts are tried before the partition table: a FAT boot sector ends in the same
    // signature, and its boot code lies where the table's entries would be.
    if (fat::DecodeFatGeometry(sector, sizeof sector, device.size())) {
        out.kind = VolumeContents::Kind::FatVolume;
    } else if (IsFat32BootSector(sector)) {
        out.kind = VolumeContents::Kind::Fat32Volume;
    } else {
        // One entry that decodes is enough to make it a partition table; if none of the four does,
        // the kind stays Other.
        for (int number = 1; number <= 4; ++number) {
            PartitionExtent extent;
            if (DecodePartitionEntry(sector, number, device.size(), extent))
                out.kind = VolumeContents::Kind::PartitionTable;
        }
    }
    return out;
}

base::Result<VolumeContents, DriveError> InspectVolume(const DriveSpec& spec) {
    auto opened = OpenVolumeDevice(spec);
    if (!opened) return base::Failure(opened.error());
    const fat::VolumeDevice& device = **opened;
    VolumeContents out = InspectDevice(device);
    if (out.kind != VolumeContents::Kind::PartitionTable) return out;
    // A partition holds no partitions of its own.
    if (spec.partition != 0) return VolumeContents{};
    // InspectDevice hands back no sector, so the table is read again to walk its entries.
    uint8_t sector[kMbrSectorBytes];
    if (!ReadFirstSector(device, sector)) return VolumeContents{};
    for (int number = 1; number <= 4; ++number) {
        PartitionExtent extent;
        if (!DecodePartitionEntry(sector, number, device.size(), extent)) continue;
        // This recursion goes one level deep: `number` is never 0, so a partition table found
        // inside a partition ends at the check above.
        const auto inner = InspectVolume(DriveSpec{spec.path, number});
        // An entry that cannot be opened is passed over like one of another kind. With FAT16 in
        // entry 1, FAT32 in 2 and FAT12 in 3, the list is 1, 3.
        if (inner && inner->kind == VolumeContents::Kind::FatVolume) out.fat_partitions.push_back(number);
    }
    return out;
}

std::string DriveMapPath(int drive) {
    const Drive* mapped = MappedDrive(drive);
    if (!mapped) return "";
    std::string path = mapped->spec.path;
    // Partition 2 of "disk.img" gives "disk.img@2", and the host is not asked about the path.
    if (mapped->spec.partition != 0) return path + "@" + std::to_string(mapped->spec.partition);
    struct stat st {};
    // The folder "/srv/a" becomes "/srv/a/", while "/srv/a/" stays as it is. A path that stat
    // fails on is returned unchanged.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (path.empty() || path.back() != '/')) path += '/';
    return path;
}

namespace {
// The drive's volume on `device`, behind the drive's fault layer.
void Attach(Drive& drive, std::shared_ptr<fat::VolumeDevice> device) {
    // The FAT driver is built on the wrapped device, not on the bare one, so file access and
    // direct sector access meet the same faults.
    drive.device = std::make_shared<FaultDevice>(std::move(device), drive.number);
    drive.volume = std::make_shared<fat::FatVolume>(drive.device);
}
}  // namespace

base::Result<base::Done, DriveError> OpenDriveMedium(Drive& drive, bool reopen) {
    // Only a successful opening is kept. After a failed one every call tries again, so a medium
    // that turns up later is found without `reopen`.
    if (drive.opened && !reopen && drive.open_error == DriveError{}) return base::Done{};
    drive.opened = true;
    // Everything learnt from the previous medium is cleared before the new one is tried, so a
    // failed opening leaves no device, volume or layout of the old one. Holders of the shared
    // pointers keep theirs.
    drive.volume.reset();
    drive.device.reset();
    drive.layout_known = false;
    drive.folder = false;
    drive.open_error = {};
    struct stat st {};
    if (drive.memory) {
        Attach(drive, drive.memory);
    } else if (stat(drive.spec.path.c_str(), &st) != 0) {
        drive.open_error = HostFailure(errno);
    } else if (S_ISDIR(st.st_mode)) {
        drive.folder = drive.spec.partition == 0;
        // A folder has no partitions, so FILE@N on one fails with ENOTDIR and the drive counts
        // neither as a folder drive nor as an open volume.
        if (!drive.folder) drive.open_error = HostFailure(ENOTDIR);
    } else if (auto device = OpenVolumeDevice(drive.spec); !device) {
        drive.open_error = device.error();
    } else {
        Attach(drive, std::move(device).value());
    }
    if (drive.open_error != DriveError{}) return base::Failure(drive.open_error);
    return base::Done{};
}

}  // namespace velmorak::host
